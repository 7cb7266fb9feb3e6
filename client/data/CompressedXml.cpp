#include "client/data/CompressedXml.h"

#include "platform/base/DiskFiles.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <limits>
#include <sstream>
#include <zlib.h>

namespace {

// Inflates the body after the length, never producing more than the stated length and
// growing the output only as data actually arrives.
bool inflateCapped(const QByteArray &file, QByteArray *out)
{
    out->clear();
    if (file.size() < 4)
        return false;
    const auto *p = reinterpret_cast<const unsigned char *>(file.constData());
    const quint32 stated = static_cast<quint32>(p[0]) | static_cast<quint32>(p[1]) << 8
        | static_cast<quint32>(p[2]) << 16 | static_cast<quint32>(p[3]) << 24;
    if (stated > static_cast<quint32>(std::numeric_limits<int>::max()))
        return false;

    z_stream zs {};
    if (inflateInit(&zs) != Z_OK)
        return false;
    zs.next_in = const_cast<Bytef *>(p + 4);
    zs.avail_in = static_cast<uInt>(file.size() - 4);

    QByteArray result;
    constexpr qsizetype kChunk = 64 * 1024;
    bool ok = false;
    for (;;) {
        const qsizetype room = std::min<qsizetype>(kChunk, qsizetype(stated) - result.size());
        if (room == 0) {
            if (stated == 0) {
                // Nothing to read, but the body must still be a zlib stream.
                unsigned char scratch = 0;
                zs.next_out = &scratch;
                zs.avail_out = 1;
                const int rc = inflate(&zs, Z_NO_FLUSH);
                ok = rc == Z_STREAM_END || (rc == Z_OK && zs.avail_out == 0);
                break;
            }
            ok = true; // the stated length is reached; anything beyond it is not data
            break;
        }
        const qsizetype before = result.size();
        result.resize(before + room);
        zs.next_out = reinterpret_cast<Bytef *>(result.data() + before);
        zs.avail_out = static_cast<uInt>(room);
        const int rc = inflate(&zs, Z_NO_FLUSH);
        result.resize(before + (room - qsizetype(zs.avail_out)));
        if (rc == Z_STREAM_END) {
            ok = true;
            break;
        }
        if (rc != Z_OK)
            break; // damaged data, or input ended before the stream did
        if (zs.avail_in == 0 && zs.avail_out != 0)
            break; // truncated
    }
    inflateEnd(&zs);
    if (ok)
        *out = result;
    return ok;
}

// The empty document is a valid stored document: the saver writes N = 0 for it.
bool emptyText(const QByteArray &bytes)
{
    for (const char c : bytes) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return false;
    }
    return true;
}

bool readFile(const QString &fileName, QByteArray *bytes)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    *bytes = f.readAll();
    return f.error() == QFileDevice::NoError;
}

// A file that failed to load goes, so the next save starts afresh. A link is removed
// itself, never the file or folder it points at; a real folder stays.
void removeDamaged(const QString &fileName, DamagedFile damaged)
{
    if (damaged == DamagedFile::Keep)
        return;
    const QFileInfo fi(fileName);
    if (fi.isSymLink() || fi.isFile())
        QFile::remove(fileName);
}

bool loadBody(const QString &fileName, QByteArray *body, DamagedFile damaged)
{
    if (!QFileInfo(fileName).exists() && !QFileInfo(fileName).isSymLink())
        return false;
    QByteArray file;
    if (readFile(fileName, &file) && inflateCapped(file, body))
        return true;
    removeDamaged(fileName, damaged);
    return false;
}

} // namespace

std::optional<QByteArray> CompressXml(
    const pugi::xml_document &doc, const char *indent, unsigned flags, pugi::xml_encoding encoding)
{
    // A document without nodes is stored as no bytes at all: with its declaration alone it
    // would be a document its own loader refuses, and deletes.
    std::string text;
    if (doc.first_child()) {
        std::ostringstream os;
        doc.save(os, indent, flags, encoding);
        text = os.str();
    }
    if (text.size() > std::numeric_limits<quint32>::max() || text.size() > std::numeric_limits<uLong>::max())
        return std::nullopt;

    uLongf packedSize = compressBound(static_cast<uLong>(text.size()));
    QByteArray out(4 + static_cast<qsizetype>(packedSize), Qt::Uninitialized);
    const auto n = static_cast<quint32>(text.size());
    out[0] = static_cast<char>(n & 0xFF);
    out[1] = static_cast<char>((n >> 8) & 0xFF);
    out[2] = static_cast<char>((n >> 16) & 0xFF);
    out[3] = static_cast<char>((n >> 24) & 0xFF);
    if (compress2(reinterpret_cast<Bytef *>(out.data() + 4), &packedSize, reinterpret_cast<const Bytef *>(text.data()),
            static_cast<uLong>(text.size()), Z_DEFAULT_COMPRESSION)
        != Z_OK)
        return std::nullopt;
    out.resize(4 + static_cast<qsizetype>(packedSize));
    return out;
}

bool SaveXmlCompressed(const pugi::xml_document &doc, const QString &fileName, const char *indent, unsigned flags,
    pugi::xml_encoding encoding)
{
    const std::optional<QByteArray> bytes = CompressXml(doc, indent, flags, encoding);
    if (!bytes) {
        errno = EFBIG;
        return false;
    }
    // The caller makes the folder: a file is not written where no folder was meant to be.
    if (!QFileInfo(QFileInfo(fileName).path()).isDir()) {
        errno = ENOENT;
        return false;
    }
    // Not QSaveFile: it reports a write a full disk refused as done, and leaves an empty file.
    return base::replaceFileSynced(fileName, *bytes);
}

bool LoadXmlCompressed(const QString &fileName, pugi::xml_document &doc, unsigned parseOptions, DamagedFile damaged)
{
    QByteArray body;
    if (!loadBody(fileName, &body, damaged))
        return false;
    const pugi::xml_parse_result r = doc.load_buffer(body.constData(), static_cast<size_t>(body.size()), parseOptions);
    if (r || (r.status == pugi::status_no_document_element && emptyText(body)))
        return true;
    removeDamaged(fileName, damaged);
    return false;
}

bool DecompressFileToStream(const QString &fileName, QBuffer &stream, DamagedFile damaged)
{
    stream.close();
    stream.setData(QByteArray());
    QByteArray body;
    if (!loadBody(fileName, &body, damaged))
        return false;
    stream.setData(body);
    stream.open(QIODevice::ReadWrite);
    stream.seek(0);
    return true;
}
