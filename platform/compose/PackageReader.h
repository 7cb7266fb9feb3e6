#pragma once

#include "platform/compose/CswFileInfo.h"

#include <QByteArrayView>
#include <QIODevice>
#include <functional>
#include <memory>

namespace compose {

// Reads a package from a stream without holding it: the header straight from the stream,
// the body inflated through fixed buffers and handed out entry by entry.
//
//   PackageReader r(file);
//   r.readHeader(info); r.openBody(); then fileNum() times: nextEntry(), then readContent()
//   or skipContent(); finally finish() checks that the body ends as one whole zlib stream.
//
// Every call after a failure fails with the first error.
class PackageReader {
public:
    explicit PackageReader(QIODevice &package);
    ~PackageReader();
    PackageReader(const PackageReader &) = delete;
    PackageReader &operator=(const PackageReader &) = delete;

    // From position 0 of the stream; the stream is left just after the header.
    PackageResult readHeader(TCswFileInfo &info);
    // Starts the body: reads the content name and the entry count.
    PackageResult openBody(QString *companyFlag2 = nullptr);
    int fileNum() const;

    // The next entry's name and size; a negative size is refused here.
    PackageResult nextEntry(QString &fileName, qint64 &size);
    // The current entry's bytes in order, in pieces of the inflate buffer. A sink that
    // returns false stops the read; the result then carries sinkError.
    PackageResult readContent(const std::function<bool(QByteArrayView)> &sink,
        const QString &sinkError = QStringLiteral("cannot store the entry"));
    PackageResult skipContent();
    // Inflates whatever follows the last entry up to the stream's end and checksum.
    PackageResult finish();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace compose
