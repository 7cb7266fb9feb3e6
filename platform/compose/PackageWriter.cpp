/*
 * Writes the format that PackageReader reads. The header goes raw to the device. beginBody starts
 * one zlib stream carrying the content name and entry count, and each entry adds its name, an
 * 8-byte little-endian size and its bytes, all deflated through one 256 KiB buffer. Impl::State
 * enforces the order Start, Header, Body, Finished, and the first error sticks. writePackageFile
 * drives the writer into a ReplacingFile, so the target path is replaced only after finish()
 * succeeds.
 */
#include "platform/compose/PackageWriter.h"

#include "platform/compose/ReplacingFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <vector>
#include <zlib.h>

namespace compose {
namespace {
constexpr qsizetype kChunk = 256 * 1024;

// Appends a length byte and then the UTF-16LE units, so "Ab" becomes 02 41 00 62 00. A text over
// 255 units returns false before anything is appended.
bool encodeText(const QString &text, QByteArray &out)
{
    if (text.size() > kMaxPackageText)
        return false;
    out.append(char(quint8(text.size())));
    for (QChar c : text) {
        const char16_t u = c.unicode();
        out.append(char(u & 0xff));
        out.append(char(u >> 8));
    }
    return true;
}

QString tooLong(const QString &what, const QString &text)
{
    return QStringLiteral("%1 is longer than %2 characters: \"%3\"").arg(what).arg(kMaxPackageText).arg(text);
}
} // namespace

struct PackageWriter::Impl {
    Impl(QIODevice &device, int lvl) : out(device), level(lvl) { }

    enum class State { Start, Header, Body, Finished };

    QIODevice &out;
    int level;
    QString error;
    State state = State::Start;
    z_stream zs {};
    bool zInit = false;
    std::vector<unsigned char> outBuf;
    int fileNum = 0;
    int entries = 0;
    bool inEntry = false;
    // Bytes the current entry still owes. beginEntry and finish refuse to continue while this is
    // above 0.
    qint64 remaining = 0;

    PackageResult fail(const QString &why)
    {
        if (error.isEmpty())
            error = why;
        return PackageResult::failure(error);
    }

    PackageResult put(QByteArrayView bytes)
    {
        if (out.write(bytes.data(), bytes.size()) != bytes.size())
            return fail(QStringLiteral("cannot write the package: ") + out.errorString());
        return {};
    }

    // Feeds the data in slices of at most kChunk, so avail_in fits a uInt. Only the last slice
    // gets the caller's flush mode. For example, 600 KiB goes in as 256, 256 and 88 KiB. Empty
    // data still makes one pass, which is how finish() sends Z_FINISH alone.
    PackageResult deflateBytes(QByteArrayView data, int flush)
    {
        const unsigned char *p = reinterpret_cast<const unsigned char *>(data.data());
        qsizetype left = data.size();
        for (;;) {
            const uInt take = uInt(std::min<qsizetype>(left, kChunk));
            zs.next_in = const_cast<unsigned char *>(p);
            zs.avail_in = take;
            const bool last = left == take;
            const int mode = last ? flush : Z_NO_FLUSH;
            int ret = Z_OK;
            do {
                zs.next_out = outBuf.data();
                zs.avail_out = uInt(outBuf.size());
                ret = deflate(&zs, mode);
                if (ret == Z_STREAM_ERROR)
                    return fail(QStringLiteral("cannot deflate the package body"));
                const qsizetype produced = qsizetype(outBuf.size() - zs.avail_out);
                if (produced > 0) {
                    if (auto r = put(QByteArrayView(reinterpret_cast<const char *>(outBuf.data()), produced)); !r)
                        return r;
                }
            } while (zs.avail_out == 0 || (mode == Z_FINISH && ret != Z_STREAM_END));
            p += take;
            left -= take;
            if (last)
                return {};
        }
    }

    PackageResult inBody()
    {
        if (!error.isEmpty())
            return PackageResult::failure(error);
        if (state != State::Body)
            return fail(QStringLiteral("the package body is written out of order"));
        return {};
    }
};

PackageWriter::PackageWriter(QIODevice &out, int level) : d(std::make_unique<Impl>(out, level)) { }

PackageWriter::~PackageWriter()
{
    if (d->zInit)
        deflateEnd(&d->zs);
}

PackageResult PackageWriter::writeHeader(const TCswFileInfo &info)
{
    if (!d->error.isEmpty())
        return PackageResult::failure(d->error);
    // Writing anything twice, or out of order, is refused and the error sticks.
    if (d->state != Impl::State::Start)
        return d->fail(QStringLiteral("the package header is written twice"));
    if (!d->out.isOpen() || !d->out.isWritable())
        return d->fail(QStringLiteral("the package stream is not open for writing"));
    QByteArray bytes;
    const std::pair<const QString *, const char *> texts[] = {{&info.cMarker, "cMarker"}, {&info.cDate, "cDate"},
        {&info.cMaker, "cMaker"}, {&info.cCourceID, "cCourceID"}, {&info.cTitle, "cTitle"}};
    for (const auto &[text, name] : texts) {
        if (!encodeText(*text, bytes))
            return d->fail(tooLong(QString::fromLatin1(name), *text));
    }
    // The four code bytes go out raw, with no length prefix.
    for (quint8 b : {info.cGrade, info.cSubject, info.cVersion, info.cColume})
        bytes.append(char(b));
    if (!encodeText(info.cFileId, bytes))
        return d->fail(tooLong(QStringLiteral("cFileId"), info.cFileId));
    if (auto r = d->put(bytes); !r)
        return r;
    d->state = Impl::State::Header;
    return {};
}

PackageResult PackageWriter::beginBody(const QString &companyFlag2, int fileNum)
{
    if (!d->error.isEmpty())
        return PackageResult::failure(d->error);
    if (d->state != Impl::State::Header)
        return d->fail(QStringLiteral("the package body is written out of order"));
    if (fileNum < 0 || fileNum > kMaxPackageEntries)
        return d->fail(QStringLiteral("a package holds 0 to %1 entries, not %2").arg(kMaxPackageEntries).arg(fileNum));
    QByteArray bytes;
    if (!encodeText(companyFlag2, bytes))
        return d->fail(tooLong(QStringLiteral("companyFlag2"), companyFlag2));
    bytes.append(char(quint8(fileNum)));
    // deflate is started only after the name and count have passed their checks, so a refused body
    // leaves no stream to end.
    if (deflateInit(&d->zs, d->level) != Z_OK)
        return d->fail(QStringLiteral("cannot start deflating the package body"));
    d->zInit = true;
    d->outBuf.resize(kChunk);
    d->state = Impl::State::Body;
    d->fileNum = fileNum;
    // The content name and count are the first bytes inside the zlib stream, not part of the raw
    // header.
    return d->deflateBytes(bytes, Z_NO_FLUSH);
}

PackageResult PackageWriter::beginEntry(const QString &fileName, qint64 size)
{
    if (auto r = d->inBody(); !r)
        return r;
    if (d->inEntry && d->remaining > 0)
        return d->fail(QStringLiteral("the previous entry is missing %1 bytes").arg(d->remaining));
    if (d->entries >= d->fileNum)
        return d->fail(QStringLiteral("more entries than the %1 announced").arg(d->fileNum));
    if (size < 0)
        return d->fail(QStringLiteral("entry \"%1\" has a negative size").arg(fileName));
    QByteArray bytes;
    if (!encodeText(fileName, bytes))
        return d->fail(tooLong(QStringLiteral("an entry name"), fileName));
    // Size is written little-endian: 300 gives 2C 01 00 00 00 00 00 00.
    const quint64 u = quint64(size);
    for (int i = 0; i < 8; ++i)
        bytes.append(char((u >> (8 * i)) & 0xff));
    ++d->entries;
    d->inEntry = true;
    d->remaining = size;
    return d->deflateBytes(bytes, Z_NO_FLUSH);
}

PackageResult PackageWriter::writeContent(QByteArrayView data)
{
    if (auto r = d->inBody(); !r)
        return r;
    // Before the first beginEntry, inEntry is false. Content beyond the declared size is refused
    // here, while short content is caught by the next beginEntry or by finish.
    if (!d->inEntry || data.size() > d->remaining)
        return d->fail(QStringLiteral("more content than the entry's size"));
    d->remaining -= data.size();
    return d->deflateBytes(data, Z_NO_FLUSH);
}

PackageResult PackageWriter::addEntry(const QString &fileName, QByteArrayView content)
{
    if (auto r = beginEntry(fileName, content.size()); !r)
        return r;
    return writeContent(content);
}

PackageResult PackageWriter::addFileEntry(const QString &fileName, const QString &sourceFile)
{
    QFile in(sourceFile);
    if (!in.open(QIODevice::ReadOnly))
        return d->fail(QStringLiteral("cannot read \"%1\": %2").arg(sourceFile, in.errorString()));
    // The size is taken when the file opens. A file that grows trips writeContent's check, and one
    // that shrinks trips the check after the loop.
    if (auto r = beginEntry(fileName, in.size()); !r)
        return r;
    QByteArray chunk(kChunk, Qt::Uninitialized);
    for (;;) {
        const qint64 got = in.read(chunk.data(), chunk.size());
        if (got < 0)
            return d->fail(QStringLiteral("cannot read \"%1\": %2").arg(sourceFile, in.errorString()));
        if (got == 0)
            break;
        if (auto r = writeContent(QByteArrayView(chunk.constData(), got)); !r)
            return r;
    }
    if (d->remaining != 0)
        return d->fail(QStringLiteral("\"%1\" changed while it was packed").arg(sourceFile));
    return {};
}

PackageResult PackageWriter::finish()
{
    if (auto r = d->inBody(); !r)
        return r;
    if (d->remaining > 0)
        return d->fail(QStringLiteral("the last entry is missing %1 bytes").arg(d->remaining));
    if (d->entries != d->fileNum)
        return d->fail(QStringLiteral("%1 entries announced, %2 written").arg(d->fileNum).arg(d->entries));
    // Z_FINISH on empty input flushes what is pending and appends the zlib trailer.
    if (auto r = d->deflateBytes({}, Z_FINISH); !r)
        return r;
    // zInit is cleared so the destructor does not end the stream a second time.
    deflateEnd(&d->zs);
    d->zInit = false;
    d->state = Impl::State::Finished;
    return {};
}

PackageResult writePackageFile(const QString &path, const TCswFileInfo &info, const QList<PackageEntry> &entries,
    const QString &companyFlag2, int level)
{
    // Checked first, so nothing is created for a package that is too large.
    if (entries.size() > kMaxPackageEntries)
        return PackageResult::failure(QStringLiteral("a package holds at most %1 entries").arg(kMaxPackageEntries));
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return PackageResult::failure(QStringLiteral("cannot create the folder of \"%1\"").arg(path));
    // Any early return below destroys this object, whose destructor removes the temporary file. A
    // previous file at path stays as it was.
    ReplacingFile file(path);
    if (!file.open())
        return PackageResult::failure(file.errorString());
    PackageWriter w(file.device(), level);
    if (auto r = w.writeHeader(info); !r)
        return r;
    if (auto r = w.beginBody(companyFlag2, int(entries.size())); !r)
        return r;
    for (const PackageEntry &e : entries) {
        // A set sourceFile takes precedence, and its bytes are streamed rather than taken from
        // content.
        auto r = e.sourceFile.isEmpty() ? w.addEntry(e.fileName, e.content) : w.addFileEntry(e.fileName, e.sourceFile);
        if (!r)
            return r;
    }
    if (auto r = w.finish(); !r)
        return r;
    if (!file.commit())
        return PackageResult::failure(file.errorString());
    return {};
}

} // namespace compose
