#pragma once

#include "platform/zip/ZipResult.h"

#include <QString>

// Extracts a whole ZIP archive into one folder: every entry lands directly in the folder,
// whatever folder its name carries, and replaces a file of the same name there.
//
// The archive is checked before anything is written. Refused are: links and other
// non-file entries, names that are absolute, name a drive or climb with "..", two entries
// that land on one name (letters compared without case), encrypted entries and entries
// whose stated size is beyond kMaxEntrySize. Files are written under a temporary name and
// renamed, so a link already in the folder is replaced, never followed. An entry whose data
// does not match its stated size or checksum fails the call; entries written before it
// stay.
class TbsSkinUnZip {
public:
    static constexpr qint64 kMaxEntrySize = qint64(1) << 30;

    zipio::ZipResult Unzip(const QString &archive, const QString &folder);
};
