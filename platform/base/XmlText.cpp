/*
 * Prepares text for XML 1.0: xmlEscaped replaces markup characters with references, and
 * nextNonXmlChar scans for characters XML cannot carry. isXmlText and xmlCarried build on that
 * scan, to test a text or to drop those characters.
 */
#include "platform/base/XmlText.h"

namespace base {

namespace {

bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

} // namespace

QString xmlEscaped(const QString &text)
{
    QString out;
    // Reserves an eighth more room for the longer references.
    out.reserve(text.size() + text.size() / 8);
    for (const QChar ch : text) {
        switch (ch.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        case '\'':
            out += QLatin1String("&apos;");
            break;
        case '\r':
            out += QLatin1String("&#13;");
            break;
        default:
            out += ch;
        }
    }
    return out;
}

qsizetype nextNonXmlChar(const QString &text, qsizetype from)
{
    for (qsizetype i = from; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        // A valid surrogate pair is passed over as a whole. Its code point, from 0x10000 to
        // 0x10FFFF, is always carried.
        if (ch.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        // An unpaired half, or a code outside the XML ranges such as U+0001 or U+FFFE, stops the
        // scan here.
        if (ch.isSurrogate() || !isXmlChar(ch.unicode()))
            return i;
    }
    return text.size();
}

bool isXmlText(const QString &text)
{
    return nextNonXmlChar(text, 0) == text.size();
}

QString xmlCarried(const QString &text)
{
    qsizetype bad = nextNonXmlChar(text, 0);
    // When nothing is bad, the text is returned without building a copy.
    if (bad == text.size())
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    // Each bad character drops exactly one code unit. For "a\x01b\x02", bad goes 1, then 3, then
    // 4, and the result is "ab".
    while (bad < text.size()) {
        out += QStringView(text).sliced(from, bad - from);
        from = bad + 1;
        bad = nextNonXmlChar(text, from);
    }
    out += QStringView(text).sliced(from);
    return out;
}

} // namespace base
