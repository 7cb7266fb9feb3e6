#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace testing_support {

// Builds ZIP archives for tests with libzip directly, so a test can make archives our own
// writer never would: raw (ANSI) names, link entries, names with folders, and stated sizes
// patched after writing.
struct ZipEntry {
    enum class Kind { File, Folder, SymLink };
    QByteArray name = {}; // stored as given; bytes that are not UTF-8 are kept raw
    QByteArray data = {}; // for a link: its target
    Kind kind = Kind::File;
};

bool writeZip(const QString &path, const QList<ZipEntry> &entries);

// Rewrites the uncompressed size of one stored entry in both its local and central header.
bool patchStatedSize(const QString &path, const QByteArray &name, quint32 size);

// Flips one byte of an entry's stored data.
bool corruptData(const QString &path, const QByteArray &name);

} // namespace testing_support
