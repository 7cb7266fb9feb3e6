/*
 * Reads an update manifest file into an UpdateManifest. decodeText turns the raw bytes into text
 * using the byte-order mark, the declared encoding or a UTF-8 validity check. load re-encodes that
 * text as UTF-8 for pugixml, then copies the root's version text and each element child of files.
 * On failure only error is set and out is left untouched.
 */
#include "updater/UpdateManifest.h"

#include "platform/base/Ansi.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

#include <pugixml.hpp>

namespace updater {
namespace {

QString decodeText(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder d(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        return d.decode(bytes.mid(2));
    }
    static const QRegularExpression declared(
        QStringLiteral(R"(^\s*<\?xml[^>]*encoding\s*=\s*["']([^"']+)["'])"), QRegularExpression::CaseInsensitiveOption);
    // Reading the first 200 bytes as Latin-1 maps each byte to one character, so an ASCII
    // declaration matches whatever the real encoding is.
    const QString head = QString::fromLatin1(bytes.left(200));
    const QString encoding = declared.match(head).captured(1).toLower();
    // A declared name starting with gb, such as gbk or gb2312, is read in the ANSI code page.
    if (encoding.startsWith(QLatin1String("gb")))
        return base::fromAnsi(bytes);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    // A declared non-GB encoding keeps the UTF-8 result even with errors; only undeclared invalid
    // UTF-8 falls back to ANSI.
    return utf8.hasError() && encoding.isEmpty() ? base::fromAnsi(bytes) : text;
}

} // namespace

bool UpdateManifest::load(const QString &fileName, UpdateManifest *out, QString *error)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = f.errorString();
        return false;
    }
    const QByteArray utf8 = decodeText(f.readAll()).toUtf8();
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed
        = doc.load_buffer(utf8.constData(), size_t(utf8.size()), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) {
        *error = QString::fromUtf8(parsed.description());
        return false;
    }
    const pugi::xml_node root = doc.document_element();
    if (!root) {
        *error = QStringLiteral("no root element");
        return false;
    }
    UpdateManifest m;
    m.version = QString::fromUtf8(root.child("version").text().get());
    for (const pugi::xml_node &file : root.child("files").children()) {
        // Text and comment children are skipped; any element counts as a file whatever its name,
        // and a missing attribute yields an empty string.
        if (file.type() != pugi::node_element)
            continue;
        m.files.append(
            {QString::fromUtf8(file.attribute("name").value()), QString::fromUtf8(file.attribute("path").value())});
    }
    *out = m;
    return true;
}

} // namespace updater
