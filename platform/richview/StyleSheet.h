#pragma once

// Numbered text and paragraph styles of a rich page. Items refer to styles by number, so a
// style sheet only ever grows: numbers stay valid for the life of the documents using it.

#include <QColor>
#include <QFont>
#include <QString>

#include <memory>
#include <vector>

namespace rv {

enum class ScriptPosition { Normal, Superscript, Subscript };

struct TextStyle {
    QString name; // shown nowhere; kept for the pages' own bookkeeping
    QString fontName = QStringLiteral("Arial");
    int size = 10; // points; one point is 96/72 layout pixels
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    QColor color = Qt::black;
    QColor background; // invalid: transparent
    ScriptPosition script = ScriptPosition::Normal;
    bool protectedText = false; // typing cannot change or delete such text
    bool standard = true; // false for styles appended at run time

    // Equal in every property that shows: font, size, effects, colours, script position.
    // Name, protection and the standard flag are not compared.
    bool sameLook(const TextStyle &other) const;

    // The font to measure and paint with, sized in pixels (size * 96 / 72), so a layout
    // does not depend on the screen's resolution.
    QFont font() const;
};

struct ParaBorder {
    int width = 0; // 0: no border drawn
    QColor color = Qt::black;
    // Distance of the border (and background) from the text, per side.
    int offsetLeft = 0, offsetTop = 0, offsetRight = 0, offsetBottom = 0;
};

struct ParaStyle {
    QString name;
    Qt::Alignment alignment = Qt::AlignLeft; // AlignLeft, AlignRight, AlignHCenter (AlignJustify lays out as left)
    int leftIndent = 0; // pixels from the page's left margin
    int rightIndent = 0;
    int firstIndent = 0; // added to the left indent on the first line only
    int spaceBefore = 0;
    int spaceAfter = 0;
    int lineSpacing = 0; // extra pixels between the lines of one paragraph
    ParaBorder border;
    QColor background; // invalid: none
    bool readOnly = false; // typing cannot change the paragraph
    bool styleProtected = false;
    bool noWrap = false; // "no line breaks typed": Enter is refused in it
    bool standard = true;
};

// A shared, growing list of styles. Documents hold it by shared pointer so a page, its copies
// and its table cells use one sheet: a style number means the same in each of them.
class StyleSheet {
public:
    StyleSheet(); // one default text style (0) and one default paragraph style (0)

    int textStyleCount() const;
    int paraStyleCount() const;

    // Out-of-range numbers give style 0 (or a default style when the sheet is empty), so a
    // damaged number never crashes a paint.
    const TextStyle &textStyle(int n) const;
    const ParaStyle &paraStyle(int n) const;
    TextStyle &textStyleRef(int n); // n must be valid
    ParaStyle &paraStyleRef(int n); // n must be valid

    int addTextStyle(const TextStyle &style); // appends, returns its number
    int addParaStyle(const ParaStyle &style);
    // Returns the number of the first style with the same look (TextStyle::sameLook), or
    // appends `style` (as given, standard flag included) and returns the new number.
    int findOrAddTextStyle(const TextStyle &style);

    void clear(); // no styles at all (callers then add their own from number 0)

private:
    std::vector<TextStyle> m_text;
    std::vector<ParaStyle> m_para;
};

using StyleSheetPtr = std::shared_ptr<StyleSheet>;

} // namespace rv
