#pragma once

#include <QList>
#include <QString>

namespace updater {

// The manifest "update.xml" of an update package: the version it installs and the files
// to copy, in install order. Element names other than "version" and "files" are not looked
// at, as packaging tools name the root and the file elements as they like.
struct UpdateManifest {
    struct File {
        QString name; // the entry's name in the package
        QString path; // destination folder below the program folder, "\" separated; empty: the folder itself
    };
    QString version;
    QList<File> files;

    // A missing "version" or "files" reads as an empty text or list. The text is read in
    // the encoding of its byte-order mark or declaration; without either, as UTF-8 when it
    // is valid UTF-8 and in the ANSI code page otherwise.
    static bool load(const QString &fileName, UpdateManifest *out, QString *error);
};

} // namespace updater
