/*
 * Holds the numbered text and paragraph styles that items refer to, and turns a text style into a
 * pixel-sized QFont. Lookups by number fall back to style 0 on a bad number, while the Ref
 * accessors need a valid one; adding only appends, so earlier numbers keep their meaning.
 */
#include "platform/richview/StyleSheet.h"

#include <cmath>

namespace rv {

bool TextStyle::sameLook(const TextStyle &o) const
{
    return fontName == o.fontName && size == o.size && bold == o.bold && italic == o.italic && underline == o.underline
        && strikeOut == o.strikeOut && color == o.color && background == o.background && script == o.script;
}

QFont TextStyle::font() const
{
    QFont f(fontName);
    // Super- and subscripts are drawn at two thirds of the size, as word processors do.
    double pt = size > 0 ? size : 10;
    if (script != ScriptPosition::Normal)
        pt = pt * 2.0 / 3.0;
    // Points become pixels at 96/72: size 12 gives 16 px; as a superscript, 8 pt gives 10.67 px,
    // rounded to 11; the floor of 1 keeps tiny sizes drawable.
    f.setPixelSize(std::max(1, int(std::lround(pt * 96.0 / 72.0))));
    f.setBold(bold);
    f.setItalic(italic);
    f.setUnderline(underline);
    f.setStrikeOut(strikeOut);
    return f;
}

StyleSheet::StyleSheet()
{
    TextStyle t;
    t.name = QStringLiteral("Normal text");
    m_text.push_back(t);
    ParaStyle p;
    p.name = QStringLiteral("Paragraph Style");
    m_para.push_back(p);
}

int StyleSheet::textStyleCount() const
{
    return int(m_text.size());
}
int StyleSheet::paraStyleCount() const
{
    return int(m_para.size());
}

const TextStyle &StyleSheet::textStyle(int n) const
{
    // Returned only when the sheet is empty, as after clear(); being static, the reference stays
    // valid after the call.
    static const TextStyle fallback;
    if (n >= 0 && n < textStyleCount())
        return m_text[size_t(n)];
    return m_text.empty() ? fallback : m_text.front();
}

const ParaStyle &StyleSheet::paraStyle(int n) const
{
    static const ParaStyle fallback;
    if (n >= 0 && n < paraStyleCount())
        return m_para[size_t(n)];
    return m_para.empty() ? fallback : m_para.front();
}

TextStyle &StyleSheet::textStyleRef(int n)
{
    // at() throws std::out_of_range for a bad number instead of falling back.
    return m_text.at(size_t(n));
}
ParaStyle &StyleSheet::paraStyleRef(int n)
{
    return m_para.at(size_t(n));
}

int StyleSheet::addTextStyle(const TextStyle &style)
{
    m_text.push_back(style);
    return textStyleCount() - 1;
}

int StyleSheet::addParaStyle(const ParaStyle &style)
{
    m_para.push_back(style);
    return paraStyleCount() - 1;
}

int StyleSheet::findOrAddTextStyle(const TextStyle &style)
{
    // Linear scan where the first matching style wins, so a later duplicate added through
    // addTextStyle is never returned here.
    for (int i = 0; i < textStyleCount(); ++i)
        if (m_text[size_t(i)].sameLook(style))
            return i;
    return addTextStyle(style);
}

void StyleSheet::clear()
{
    m_text.clear();
    m_para.clear();
}

} // namespace rv
