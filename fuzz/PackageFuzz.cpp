// The package reader: header, body and entries from any bytes. Invariants: nothing is
// written outside the unpack folder, a package that is cut short or damaged is reported as
// a failure, the header reader agrees with the unpacker, and the in-memory XML entry is
// the last ".xml" entry and never reaches the disk. Unpacked for showing (into memory, the
// files written behind), the same holds, and an entry found in memory is the last of its name.

#include "client/package/CswPackage.h"
#include "fuzz/support/FuzzSupport.h"
#include "platform/base/SafePath.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <optional>
#include <zlib.h>

namespace {

// Depth below the root, so that names climbing out of the unpack folder land somewhere the
// tree check sees.
const QString kChain = QStringLiteral("a/b/c/d/e/f/g/h");

struct Entry {
    QString name;
    QByteArray content;
};

struct Package {
    TCswFileInfo header;
    QList<Entry> entries;
};

// A reading of the format written from its description, independent of the reader: what a
// well-formed package holds, or nothing.
class Oracle {
public:
    explicit Oracle(const QByteArray &bytes) : m_bytes(bytes) { }

    std::optional<TCswFileInfo> header()
    {
        TCswFileInfo h;
        m_pos = 0;
        for (QString *s : {&h.cMarker, &h.cDate, &h.cMaker, &h.cCourceID, &h.cTitle}) {
            if (!text(m_bytes, m_pos, *s))
                return std::nullopt;
        }
        for (quint8 *b : {&h.cGrade, &h.cSubject, &h.cVersion, &h.cColume}) {
            if (m_pos >= m_bytes.size())
                return std::nullopt;
            *b = quint8(m_bytes[m_pos++]);
        }
        if (!text(m_bytes, m_pos, h.cFileId))
            return std::nullopt;
        return h;
    }

    std::optional<Package> package()
    {
        Package p;
        const auto h = header();
        if (!h)
            return std::nullopt;
        p.header = *h;
        QByteArray body;
        if (!inflateWhole(m_bytes.mid(m_pos), body))
            return std::nullopt;
        qsizetype pos = 0;
        QString company;
        if (!text(body, pos, company) || pos >= body.size())
            return std::nullopt;
        const int count = quint8(body[pos++]);
        for (int i = 0; i < count; ++i) {
            Entry e;
            if (!text(body, pos, e.name) || body.size() - pos < 8)
                return std::nullopt;
            quint64 size = 0;
            for (int k = 7; k >= 0; --k)
                size = (size << 8) | quint8(body[pos + k]);
            pos += 8;
            if (qint64(size) < 0 || size > quint64(body.size() - pos))
                return std::nullopt;
            e.content = body.mid(pos, qsizetype(size));
            pos += qsizetype(size);
            p.entries << e;
        }
        return p;
    }

private:
    static bool text(const QByteArray &b, qsizetype &pos, QString &out)
    {
        if (pos >= b.size())
            return false;
        const int n = quint8(b[pos++]);
        if (b.size() - pos < 2 * n)
            return false;
        out.clear();
        for (int i = 0; i < n; ++i)
            out += QChar(char16_t(quint8(b[pos + 2 * i]) | quint8(b[pos + 2 * i + 1]) << 8));
        pos += 2 * n;
        return true;
    }

    // One whole zlib stream; what follows its end is not looked at.
    static bool inflateWhole(const QByteArray &in, QByteArray &out)
    {
        z_stream zs {};
        if (inflateInit(&zs) != Z_OK)
            return false;
        zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
        zs.avail_in = uInt(in.size());
        char chunk[16384];
        int rc = Z_OK;
        while (rc == Z_OK) {
            zs.next_out = reinterpret_cast<Bytef *>(chunk);
            zs.avail_out = sizeof chunk;
            rc = inflate(&zs, Z_NO_FLUSH);
            out.append(chunk, qsizetype(sizeof chunk - zs.avail_out));
            if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0)
                break;
        }
        inflateEnd(&zs);
        return rc == Z_STREAM_END;
    }

    QByteArray m_bytes;
    qsizetype m_pos = 0;
};

QString folderOf(const QString &mode)
{
    return fuzz::root() + QLatin1Char('/') + mode + QLatin1Char('/') + kChain + QStringLiteral("/out");
}

// Everything below the root must lie inside the unpack folder; links are never made.
void checkTree(const QString &mode)
{
    const QString top = fuzz::root() + QLatin1Char('/') + mode;
    const QString inside = kChain + QStringLiteral("/out");
    for (const QString &path : fuzz::treeOf(top)) {
        FUZZ_CHECK(!path.endsWith('@'), QStringLiteral("a link was made: ") + path);
        const bool onChain = inside.startsWith(path) && (path.size() == inside.size() || inside[path.size()] == '/');
        FUZZ_CHECK(onChain || path.startsWith(inside + QLatin1Char('/')),
            QStringLiteral("written outside the unpack folder: ") + path);
    }
    const QStringList rootEntries
        = QDir(fuzz::root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString &e : rootEntries) {
        FUZZ_CHECK(e == QLatin1String("program") || e == QLatin1String("files") || e == QLatin1String("stream")
                || e == QLatin1String("memory"),
            QStringLiteral("written beside the unpack folders: ") + e);
    }
}

bool hasXmlExtension(const QString &name)
{
    return name.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive);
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
    Oracle oracle(bytes);
    const std::optional<TCswFileInfo> expectedHeader = oracle.header();
    const std::optional<Package> expected = oracle.package();

    QBuffer headerStream;
    headerStream.setData(bytes);
    headerStream.open(QIODevice::ReadOnly);
    TCswFileInfo header;
    const CswResult headerResult = ReadCswFileInfo(headerStream, header);
    FUZZ_CHECK(headerResult.ok() == expectedHeader.has_value(), headerResult.error);
    if (expectedHeader)
        FUZZ_CHECK(header == *expectedHeader, QStringLiteral("the header read differs"));

    for (const QString &mode : {QStringLiteral("files"), QStringLiteral("stream"), QStringLiteral("memory")}) {
        const QString folder = folderOf(mode);
        fuzz::freshFolder(fuzz::root() + QLatin1Char('/') + mode);
        QDir().mkpath(folder);
        QBuffer stream;
        stream.setData(bytes);
        stream.open(QIODevice::ReadOnly);
        QByteArray xml = QByteArrayLiteral("before");
        CswUnpacked unpacked;
        CswResult r;
        if (mode == QLatin1String("files"))
            r = UnpackCswPackage(stream, folder);
        else if (mode == QLatin1String("stream"))
            r = UnpackCswPackageToStream(stream, folder, xml);
        else if ((r = unpacked.open(stream, folder, xml)))
            r = unpacked.waitForFiles();
        checkTree(mode);
        // A package that is not whole and well-formed never passes as read.
        if (!expected)
            FUZZ_CHECK(!r.ok(), QStringLiteral("a damaged package was reported as read"));
        if (!r.ok())
            continue;
        if (mode == QLatin1String("memory")) {
            // Names that clean to the same place are one name.
            QHash<QString, const Entry *> last;
            for (const Entry &e : expected->entries)
                last.insert(base::safeJoin(QStringLiteral("r"), e.name), &e);
            for (const Entry *e : std::as_const(last)) {
                const QByteArray *held = unpacked.find(e->name);
                FUZZ_CHECK(!held || *held == e->content || hasXmlExtension(e->name),
                    QStringLiteral("an entry held in memory is not the last of its name: ") + e->name);
            }
        }
        if (mode != QLatin1String("files")) {
            QByteArray lastXml = QByteArrayLiteral("before");
            for (const Entry &e : expected->entries) {
                if (hasXmlExtension(e.name) && base::isSafeRelativeName(e.name) && !e.name.endsWith('\\')
                    && !e.name.endsWith('/'))
                    lastXml = e.content;
            }
            FUZZ_CHECK(xml == lastXml, QStringLiteral("the XML stream does not hold the last XML entry"));
            for (const QString &path : fuzz::treeOf(folder)) {
                FUZZ_CHECK(!hasXmlExtension(path) || QFileInfo(folder + QLatin1Char('/') + path).isDir(),
                    QStringLiteral("an XML entry reached the disk: ") + path);
            }
        }
    }
    return 0;
}
