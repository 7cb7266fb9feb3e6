#pragma once

#include "platform/compose/CswFileInfo.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QList>
#include <memory>

namespace compose {

// One entry to pack: its name inside the package ("\" separates sub-folders) and either its
// bytes or a file to stream them from.
struct PackageEntry {
    QString fileName;
    QByteArray content;
    QString sourceFile; // when set, the content comes from this file instead
};

// Writes a package to a stream: the header, then one zlib stream of the named entries,
// deflated through fixed buffers so no entry needs to be held whole.
//
//   PackageWriter w(out); w.writeHeader(info); w.beginBody(name, n);
//   n times: addEntry(...) or beginEntry() + writeContent()...; then finish().
//
// The writer refuses what the reader could not read back (a text longer than 255 code
// units, more than 255 entries, an entry count or size that the content does not match).
// It takes entry names as given, so tests can build packages with hostile names.
class PackageWriter {
public:
    // level: a zlib compression level, -1 for zlib's default.
    explicit PackageWriter(QIODevice &out, int level = -1);
    ~PackageWriter();
    PackageWriter(const PackageWriter &) = delete;
    PackageWriter &operator=(const PackageWriter &) = delete;

    PackageResult writeHeader(const TCswFileInfo &info);
    PackageResult beginBody(const QString &companyFlag2, int fileNum);
    PackageResult addEntry(const QString &fileName, QByteArrayView content);
    PackageResult addFileEntry(const QString &fileName, const QString &sourceFile);
    PackageResult beginEntry(const QString &fileName, qint64 size);
    PackageResult writeContent(QByteArrayView data);
    PackageResult finish();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// A whole package in one call, written under a temporary name beside `path` and renamed
// into place only when complete. Missing folders of `path` are created.
PackageResult writePackageFile(const QString &path, const TCswFileInfo &info, const QList<PackageEntry> &entries,
    const QString &companyFlag2 = {}, int level = -1);

} // namespace compose
