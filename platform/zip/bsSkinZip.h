#pragma once

#include "platform/zip/ZipResult.h"

#include <QStringList>

// Creates a ZIP archive from a list of files. Entries are stored under their file names
// only, without folders, and an existing archive of that name is replaced.
class TbsSkinZip {
public:
    // Nothing is created for an empty archive path or an empty list (NoInput). A file that
    // cannot be read, or two files with one name, leave no archive behind.
    zipio::ZipResult Zip(const QString &archive, const QStringList &files);
};
