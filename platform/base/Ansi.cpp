/*
 * Converts between QString and GBK or GB18030 bytes through iconv, going by way of UTF-16LE in
 * both directions. Both public pairs share one loop that feeds iconv through a fixed buffer and
 * puts a question mark in place of each unit it cannot convert.
 */
#include "platform/base/Ansi.h"

#include <iconv.h>

#include <cerrno>

namespace base {
namespace {

// Converts with iconv; a character the target cannot hold becomes "?", as the Windows
// conversion functions did with their default character.
QByteArray convert(const char *to, const char *from, const QByteArray &in, const QByteArray &fallback, int unit)
{
    iconv_t cd = iconv_open(to, from);
    // An encoding iconv does not know gives an empty result rather than an error.
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    QByteArray out;
    out.reserve(in.size() * 2 + 8);
    char *src = const_cast<char *>(in.constData());
    size_t srcLeft = static_cast<size_t>(in.size());
    char buf[4096];
    while (srcLeft > 0) {
        char *dst = buf;
        size_t dstLeft = sizeof buf;
        const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buf, static_cast<qsizetype>(dst - buf));
        if (rc == static_cast<size_t>(-1)) {
            // E2BIG only means the buffer filled; what was converted is already appended, so the
            // loop goes on with a fresh buffer.
            if (errno == E2BIG)
                continue;
            // Unconvertible or truncated input: substitute and skip one unit.
            out.append(fallback);
            // The unit is 2 when the source is UTF-16LE and 1 for code page bytes; min keeps a
            // truncated last unit from running past the end.
            const size_t skip = std::min<size_t>(static_cast<size_t>(unit), srcLeft);
            src += skip;
            srcLeft -= skip;
        }
    }
    iconv_close(cd);
    return out;
}

QByteArray encode(const char *codePage, const QString &text)
{
    const QByteArray utf16(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return convert(codePage, "UTF-16LE", utf16, QByteArrayLiteral("?"), 2);
}

QString decode(const char *codePage, const QByteArray &bytes)
{
    const QByteArray utf16 = convert("UTF-16LE", codePage, bytes, QByteArray("?\0", 2), 1);
    return QString(reinterpret_cast<const QChar *>(utf16.constData()), utf16.size() / 2);
}

} // namespace

QByteArray toAnsi(const QString &text)
{
    return encode("GBK", text);
}

QString fromAnsi(const QByteArray &bytes)
{
    return decode("GBK", bytes);
}

QByteArray toGb18030(const QString &text)
{
    return encode("GB18030", text);
}

QString fromGb18030(const QByteArray &bytes)
{
    return decode("GB18030", bytes);
}

} // namespace base
