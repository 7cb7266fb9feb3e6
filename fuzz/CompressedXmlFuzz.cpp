// The compressed XML loaders on any file. Invariants: a file that fails to load is deleted
// and reported as false, one that loads stays as it was; never more than the stated length
// comes out, and what comes out is the start of the zlib stream; both loaders agree; what
// loaded saves and loads back to the same document.

#include "client/data/CompressedXml.h"
#include "fuzz/support/FuzzSupport.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

#include <optional>
#include <sstream>
#include <zlib.h>

namespace {

// The document bytes the format promises: at most N bytes of one zlib stream, taken when
// the stream ends cleanly or when N bytes (at least one, to tell a stream from noise) came
// without an error.
std::optional<QByteArray> expectedBody(const QByteArray &file)
{
    if (file.size() < 4)
        return std::nullopt;
    const quint32 stated = quint32(quint8(file[0])) | quint32(quint8(file[1])) << 8 | quint32(quint8(file[2])) << 16
        | quint32(quint8(file[3])) << 24;
    if (stated > quint32(std::numeric_limits<int>::max()))
        return std::nullopt;
    z_stream zs {};
    if (inflateInit(&zs) != Z_OK)
        return std::nullopt;
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(file.constData() + 4));
    zs.avail_in = uInt(file.size() - 4);
    const qint64 want = std::max<qint64>(stated, 1);
    QByteArray out;
    std::optional<QByteArray> result;
    for (;;) {
        char chunk[4096];
        const qint64 room = std::min<qint64>(sizeof chunk, want - out.size());
        zs.next_out = reinterpret_cast<Bytef *>(chunk);
        zs.avail_out = uInt(room);
        const int rc = inflate(&zs, Z_NO_FLUSH);
        out.append(chunk, qsizetype(room - zs.avail_out));
        // A damaged stream fails even when its last stated byte came out with the damage.
        if (rc != Z_OK && rc != Z_STREAM_END)
            break;
        if (rc == Z_STREAM_END || out.size() == want) {
            result = out.left(qsizetype(stated));
            break;
        }
        if (zs.avail_in == 0 && zs.avail_out != 0)
            break;
    }
    inflateEnd(&zs);
    return result;
}

QString path(const char *name)
{
    return fuzz::root() + QLatin1Char('/') + QLatin1String(name);
}

void writeFile(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate), name);
    f.write(bytes);
}

std::string text(const pugi::xml_document &doc)
{
    std::ostringstream os;
    doc.save(os, "\t", pugi::format_raw, pugi::encoding_utf8);
    return os.str();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::initProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    const std::optional<QByteArray> expected = expectedBody(bytes);

    const QString streamFile = path("stream.xmlz");
    writeFile(streamFile, bytes);
    QBuffer stream;
    stream.setData(QByteArrayLiteral("old content"));
    const bool streamed = DecompressFileToStream(streamFile, stream);
    FUZZ_CHECK(streamed == expected.has_value(), QStringLiteral("the stream loader's answer differs from the format"));
    FUZZ_CHECK(QFileInfo::exists(streamFile) == streamed, QStringLiteral("a failed file stays, or a good one went"));
    if (streamed) {
        FUZZ_CHECK(stream.data() == *expected, QStringLiteral("the stream holds other bytes than the stream's start"));
        FUZZ_CHECK(stream.isOpen() && stream.pos() == 0, QStringLiteral("the stream is not ready at position 0"));
    } else {
        FUZZ_CHECK(stream.data().isEmpty(), QStringLiteral("a failed load left bytes in the stream"));
    }

    const QString docFile = path("doc.xmlz");
    writeFile(docFile, bytes);
    pugi::xml_document doc;
    const bool loaded = LoadXmlCompressed(docFile, doc);
    FUZZ_CHECK(QFileInfo::exists(docFile) == loaded, QStringLiteral("a failed file stays, or a good one went"));
    if (loaded) {
        FUZZ_CHECK(streamed, QStringLiteral("the document loaded but its stream did not"));
        QFile f(docFile);
        FUZZ_CHECK(f.open(QIODevice::ReadOnly) && f.readAll() == bytes, QStringLiteral("a loaded file was changed"));

        const QString again = path("again.xmlz");
        FUZZ_CHECK(SaveXmlCompressed(doc, again), QStringLiteral("a loaded document cannot be saved"));
        pugi::xml_document reloaded;
        FUZZ_CHECK(LoadXmlCompressed(again, reloaded), QStringLiteral("a saved document does not load"));
        FUZZ_CHECK(text(doc) == text(reloaded), QStringLiteral("a saved document loads back different"));
    }
    return 0;
}
