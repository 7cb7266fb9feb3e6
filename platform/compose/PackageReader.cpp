/*
 * Reads a package in two layers. The header is read straight from the device as five texts, four
 * code bytes and the file id text. Each text is a length byte followed by that many UTF-16LE
 * units. The body is one zlib stream that holds the content name, an entry-count byte, and then
 * for each entry its name text, an 8-byte little-endian size and its bytes. Impl keeps one inflate
 * state and an output window, outPos to outEnd, that body() and readContent() drain and pull()
 * refills. The first error sticks.
 */
#include "platform/compose/PackageReader.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include <zlib.h>

namespace compose {
namespace {
constexpr qsizetype kInputChunk = 128 * 1024;
constexpr qsizetype kOutputChunk = 256 * 1024;

// Takes the low byte first: the pair 0x41 0x00 gives 'A'.
QString decodeUtf16le(const unsigned char *bytes, int units)
{
    QString s(units, Qt::Uninitialized);
    QChar *out = s.data();
    for (int i = 0; i < units; ++i)
        out[i] = QChar(static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    return s;
}
} // namespace

struct PackageReader::Impl {
    explicit Impl(QIODevice &device) : in(device) { }

    QIODevice &in;
    QString error;
    bool headerRead = false;
    bool bodyOpen = false;
    bool zInit = false;
    // Set once inflate reports Z_STREAM_END, which means zlib has also checked the stream's
    // checksum.
    bool ended = false;
    // Set when a device read returns 0 bytes. After that, a Z_BUF_ERROR on empty input means the
    // stream is truncated.
    bool inputEof = false;
    z_stream zs {};
    std::vector<unsigned char> inBuf;
    std::vector<unsigned char> outBuf;
    // outBuf[outPos, outEnd) is inflated data not yet handed out.
    qsizetype outPos = 0;
    qsizetype outEnd = 0;
    // Stays -1 until openBody reads the count.
    int fileNum = -1;
    int entriesRead = 0;
    // Bytes of the current entry not yet consumed. nextEntry skips them, so a caller may leave an
    // entry unread.
    qint64 remaining = 0;
    QString entryName;

    // Keeps only the first failure, so every later call reports the original cause.
    PackageResult fail(const QString &why)
    {
        if (error.isEmpty())
            error = why;
        return PackageResult::failure(error);
    }

    // QIODevice::read may return fewer bytes than asked, so it loops. A return of 0 or -1 before n
    // bytes arrive counts as a failure.
    bool readDevice(void *dst, qint64 n)
    {
        char *p = static_cast<char *>(dst);
        while (n > 0) {
            const qint64 got = in.read(p, n);
            if (got <= 0)
                return false;
            p += got;
            n -= got;
        }
        return true;
    }

    PackageResult headerString(QString &out)
    {
        quint8 n = 0;
        // The length is one byte, so at most 255 units (510 bytes) are read into this buffer.
        unsigned char units[2 * kMaxPackageText];
        if (!readDevice(&n, 1) || !readDevice(units, 2 * qint64(n)))
            return fail(QStringLiteral("the package ends inside its header"));
        out = decodeUtf16le(units, n);
        return {};
    }

    PackageResult headerByte(quint8 &out)
    {
        if (!readDevice(&out, 1))
            return fail(QStringLiteral("the package ends inside its header"));
        return {};
    }

    // Inflates the next piece of the body into the output buffer; false at the stream's
    // end (error stays empty) or on a failure (error set).
    bool pull()
    {
        if (!error.isEmpty() || ended)
            return false;
        zs.next_out = outBuf.data();
        zs.avail_out = static_cast<uInt>(outBuf.size());
        // Repeats until inflate has produced at least one byte, the stream ends, or something
        // fails. A call that fills nothing would otherwise look like the end.
        while (zs.avail_out == outBuf.size()) {
            if (zs.avail_in == 0 && !inputEof) {
                const qint64 got = in.read(reinterpret_cast<char *>(inBuf.data()), qint64(inBuf.size()));
                if (got < 0) {
                    fail(QStringLiteral("cannot read the package: ") + in.errorString());
                    return false;
                }
                inputEof = got == 0;
                zs.next_in = inBuf.data();
                zs.avail_in = static_cast<uInt>(got);
            }
            const int ret = inflate(&zs, Z_NO_FLUSH);
            if (ret == Z_STREAM_END) {
                ended = true;
                break;
            }
            // Z_BUF_ERROR with empty input means inflate needs more bytes. The loop refills,
            // unless the device is already exhausted.
            if (ret == Z_BUF_ERROR && zs.avail_in == 0) {
                if (inputEof) {
                    fail(QStringLiteral("the package body is cut short"));
                    return false;
                }
                continue;
            }
            if (ret != Z_OK) {
                QString why = QStringLiteral("the package body is not a valid zlib stream");
                if (zs.msg)
                    why += QStringLiteral(": ") + QString::fromLatin1(zs.msg);
                fail(why);
                return false;
            }
        }
        outPos = 0;
        // outEnd becomes the count of bytes produced. It is false only when the stream ended
        // without yielding anything new.
        outEnd = qsizetype(outBuf.size() - zs.avail_out);
        return outEnd > 0;
    }

    PackageResult body(void *dst, qsizetype n, const QString &where)
    {
        unsigned char *p = static_cast<unsigned char *>(dst);
        while (n > 0) {
            if (outPos == outEnd && !pull())
                return fail(error.isEmpty() ? QStringLiteral("the package body ends inside ") + where : error);
            const qsizetype take = std::min(n, outEnd - outPos);
            std::memcpy(p, outBuf.data() + outPos, size_t(take));
            outPos += take;
            p += take;
            n -= take;
        }
        return {};
    }

    PackageResult bodyString(QString &out, const QString &where)
    {
        quint8 n = 0;
        unsigned char units[2 * kMaxPackageText];
        if (auto r = body(&n, 1, where); !r)
            return r;
        if (auto r = body(units, 2 * qsizetype(n), where); !r)
            return r;
        out = decodeUtf16le(units, n);
        return {};
    }
};

PackageReader::PackageReader(QIODevice &package) : d(std::make_unique<Impl>(package)) { }

PackageReader::~PackageReader()
{
    if (d->zInit)
        inflateEnd(&d->zs);
}

PackageResult PackageReader::readHeader(TCswFileInfo &info)
{
    if (!d->error.isEmpty())
        return PackageResult::failure(d->error);
    if (!d->in.isOpen() || !d->in.isReadable())
        return d->fail(QStringLiteral("the package stream is not open for reading"));
    // A sequential device cannot seek, so reading starts from wherever it stands.
    if (!d->in.isSequential() && !d->in.seek(0))
        return d->fail(QStringLiteral("cannot seek to the start of the package"));
    TCswFileInfo h;
    for (QString *s : {&h.cMarker, &h.cDate, &h.cMaker, &h.cCourceID, &h.cTitle}) {
        if (auto r = d->headerString(*s); !r)
            return r;
    }
    for (quint8 *b : {&h.cGrade, &h.cSubject, &h.cVersion, &h.cColume}) {
        if (auto r = d->headerByte(*b); !r)
            return r;
    }
    if (auto r = d->headerString(h.cFileId); !r)
        return r;
    // info is assigned only after every field has been read, so a failure leaves the caller's
    // value untouched.
    info = h;
    d->headerRead = true;
    return {};
}

PackageResult PackageReader::openBody(QString *companyFlag2)
{
    if (!d->error.isEmpty())
        return PackageResult::failure(d->error);
    if (!d->headerRead || d->bodyOpen)
        return d->fail(QStringLiteral("the package body is opened out of order"));
    // inflateInit expects the zlib wrapper with its header and adler32 trailer, which matches the
    // writer's deflateInit.
    if (inflateInit(&d->zs) != Z_OK)
        return d->fail(QStringLiteral("cannot start inflating the package body"));
    d->zInit = true;
    d->bodyOpen = true;
    d->inBuf.resize(kInputChunk);
    d->outBuf.resize(kOutputChunk);
    QString name;
    quint8 count = 0;
    if (auto r = d->bodyString(name, QStringLiteral("its content name")); !r)
        return r;
    if (auto r = d->body(&count, 1, QStringLiteral("its entry count")); !r)
        return r;
    d->fileNum = count;
    if (companyFlag2)
        *companyFlag2 = name;
    return {};
}

int PackageReader::fileNum() const
{
    return d->fileNum;
}

PackageResult PackageReader::nextEntry(QString &fileName, qint64 &size)
{
    if (!d->error.isEmpty())
        return PackageResult::failure(d->error);
    if (!d->bodyOpen || d->entriesRead >= d->fileNum)
        return d->fail(QStringLiteral("no further entry in the package"));
    // Discards whatever the caller left of the previous entry, so the next name is read from the
    // right place.
    if (d->remaining > 0) {
        if (auto r = skipContent(); !r)
            return r;
    }
    const QString where = QStringLiteral("entry %1").arg(d->entriesRead + 1);
    QString name;
    unsigned char sizeBytes[8];
    if (auto r = d->bodyString(name, where); !r)
        return r;
    if (auto r = d->body(sizeBytes, 8, where); !r)
        return r;
    quint64 u = 0;
    // Assembles the size little-endian: the bytes 10 27 00 00 00 00 00 00 give 0x2710 = 10000.
    for (int i = 7; i >= 0; --i)
        u = (u << 8) | sizeBytes[i];
    const qint64 s = static_cast<qint64>(u);
    // Sizes of 2^63 and above wrap negative in qint64 and are refused.
    if (s < 0)
        return d->fail(QStringLiteral("entry \"%1\" has a negative size").arg(name));
    ++d->entriesRead;
    d->remaining = s;
    d->entryName = name;
    fileName = name;
    size = s;
    return {};
}

PackageResult PackageReader::readContent(const std::function<bool(QByteArrayView)> &sink, const QString &sinkError)
{
    if (!d->error.isEmpty())
        return PackageResult::failure(d->error);
    while (d->remaining > 0) {
        if (d->outPos == d->outEnd && !d->pull()) {
            return d->fail(d->error.isEmpty()
                    ? QStringLiteral("the package body ends inside entry \"%1\"").arg(d->entryName)
                    : d->error);
        }
        // Takes the smaller of the rest of the entry and the buffered window, so bytes of the next
        // entry are never handed out.
        const qsizetype take = qsizetype(std::min<qint64>(d->remaining, d->outEnd - d->outPos));
        const QByteArrayView piece(reinterpret_cast<const char *>(d->outBuf.data()) + d->outPos, take);
        d->outPos += take;
        d->remaining -= take;
        // An empty sink just discards the bytes; skipContent relies on this.
        if (sink && !sink(piece))
            return d->fail(sinkError);
    }
    return {};
}

PackageResult PackageReader::skipContent()
{
    return readContent({});
}

PackageResult PackageReader::finish()
{
    if (!d->error.isEmpty())
        return PackageResult::failure(d->error);
    if (!d->bodyOpen || d->entriesRead < d->fileNum)
        return d->fail(QStringLiteral("the package was not read to its last entry"));
    if (auto r = skipContent(); !r)
        return r;
    // Drops any buffered bytes and keeps inflating until zlib reports the stream end. A pull that
    // returns false with no error here means the end has been reached.
    while (!d->ended) {
        d->outPos = d->outEnd;
        if (!d->pull() && !d->error.isEmpty())
            return PackageResult::failure(d->error);
    }
    return {};
}

} // namespace compose
