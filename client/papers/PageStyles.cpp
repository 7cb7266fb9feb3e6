/*
 * Builds the rich-view style sheets for the paper window. The page sheet adds 13 text styles and 6
 * paragraph styles in the order that the PageTextStyle and PageParaStyle numbers assume. The
 * result-box sheet starts from the page sheet and replaces entries by number. TxtTextStyle derives
 * the style of a run that has its own font from the normal style.
 */
#include "client/papers/PageStyles.h"

#include "client/papermodel/PaperXml.h"

#include "platform/richcontrols/Control.h"

namespace {

const QString Yahei = QStringLiteral("微软雅黑");

// Only the name, font, size, boldness and colour are set here; everything else keeps the style's
// defaults.
rv::TextStyle text(const char *name, const QString &font, int size, bool bold = false, const QColor &color = Qt::black)
{
    rv::TextStyle t;
    t.name = QString::fromUtf8(name);
    t.fontName = font;
    t.size = size;
    t.bold = bold;
    t.color = color;
    return t;
}

rv::ParaStyle para(const char *name, Qt::Alignment alignment)
{
    rv::ParaStyle p;
    p.name = QString::fromUtf8(name);
    p.alignment = alignment;
    return p;
}

} // namespace

rv::StyleSheetPtr CreatePageStyles()
{
    auto s = std::make_shared<rv::StyleSheet>();
    // The sheet is cleared before anything is added, so "Normal text" gets number 0 and each later
    // style gets the number of its enum entry.
    s->clear();
    const QColor navy = rc::colorFromBgr(8388608);
    s->addTextStyle(text("Normal text", Yahei, 11));
    s->addTextStyle(text("Heading", Yahei, 17));
    s->addTextStyle(text("Subheading", QStringLiteral("Lucida Sans Unicode"), 10, true, navy));
    s->addTextStyle(text("Answer", Yahei, 10, false, rc::colorFromBgr(10878976)));
    s->addTextStyle(text("UserAnswer", Yahei, 12));
    s->addTextStyle(text("StdAnswer", Yahei, 12, false, rc::colorFromBgr(32768)));
    s->addTextStyle(text("Scores", Yahei, 12, false, Qt::red));
    s->addTextStyle(text("Analysis", Yahei, 11, true));
    s->addTextStyle(text("answerTitle", Yahei, 11, true));
    s->addTextStyle(text("Font Style", QStringLiteral("Arial"), 10));
    s->addTextStyle(text("tableStyle", Yahei, 12, true));
    s->addTextStyle(text("TotalScores", QStringLiteral("华文行楷"), 35, false, Qt::red));
    s->addTextStyle(text("TotalText", Yahei, 12));

    rv::ParaStyle p0 = para("Paragraph Style", Qt::AlignLeft);
    // The paragraph is indented 20 on both sides, and its border is offset 15 from the text.
    p0.leftIndent = p0.rightIndent = 20;
    p0.border.offsetLeft = p0.border.offsetRight = 15;
    p0.lineSpacing = 5;
    s->addParaStyle(p0);
    s->addParaStyle(para("Centered", Qt::AlignHCenter));
    s->addParaStyle(para("OtherInfoStyle", Qt::AlignRight));
    rv::ParaStyle p3 = para("TableStyle", Qt::AlignRight);
    // TableStyle paragraphs are read-only, their style is protected, and they do not wrap.
    p3.readOnly = true;
    p3.styleProtected = true;
    p3.noWrap = true;
    s->addParaStyle(p3);
    rv::ParaStyle p4 = para("Centered2", Qt::AlignHCenter);
    p4.spaceBefore = 15;
    s->addParaStyle(p4);
    s->addParaStyle(para("Centered3", Qt::AlignHCenter));
    return s;
}

rv::StyleSheetPtr CreateStudentAnswerStyles()
{
    auto s = std::make_shared<rv::StyleSheet>();
    s->clear();
    s->addTextStyle(text("Normal text", QStringLiteral("隶书"), 14, false, Qt::blue));
    s->addParaStyle(para("Paragraph Style", Qt::AlignLeft));
    return s;
}

rv::StyleSheetPtr CreateResultBoxStyles()
{
    // The page's sheet with the boxes' own looks in the styles they use: the verdict colours
    // of the student's answer, the reference and the headings in bold.
    rv::StyleSheetPtr s = CreatePageStyles();
    // Numbers stay the same while the styles change, so code that uses tsUserAnswer (4) in a
    // result box gets ErrorUserAnswer, tsAnswerTitle (8) gets RightUserAnswer, and tsFontStyle (9)
    // gets Knowledge.
    s->textStyleRef(0) = text("Normal text", Yahei, 11);
    s->textStyleRef(3) = text("Answer", Yahei, 10, false, rc::colorFromBgr(10878976));
    s->textStyleRef(4) = text("ErrorUserAnswer", Yahei, 11, true, rc::colorFromBgr(198));
    s->textStyleRef(5) = text("StdAnswer", Yahei, 11, true);
    s->textStyleRef(7) = text("Analysis", Yahei, 11, true);
    s->textStyleRef(8) = text("RightUserAnswer", Yahei, 11, true, rc::colorFromBgr(32768));
    s->textStyleRef(9) = text("Knowledge", Yahei, 11, true);
    // Paragraph style 0 gets a 1-wide border, a background colour and line spacing 3 instead of
    // the page's 5.
    rv::ParaStyle &p0 = s->paraStyleRef(0);
    p0.border.width = 1;
    p0.border.color = rc::colorFromBgr(15712895);
    p0.background = rc::colorFromBgr(16775665);
    p0.lineSpacing = 3;
    return s;
}

rv::TextStyle TxtTextStyle(const rv::TextStyle &normal, const TxtFont &font)
{
    rv::TextStyle s = normal;
    // A run without its own font gets an unchanged copy of the normal style.
    if (!font.ownFont)
        return s;
    // The flags are combined with OR, so a run can add bold, underline or italic but cannot remove
    // them from the normal style.
    s.bold = s.bold || font.bold;
    s.underline = s.underline || font.underline;
    s.italic = s.italic || font.italic;
    // The colour is packed with red in the low byte, green in the next byte and blue in the third,
    // so 0x0000FF gives pure red.
    s.color = QColor(int(font.color & 0xFF), int((font.color >> 8) & 0xFF), int((font.color >> 16) & 0xFF));
    // Size and font name are replaced only when the run gives them; a size of 0 or less keeps the
    // normal size.
    if (font.size > 0)
        s.size = font.size;
    if (font.hasFontName)
        s.fontName = font.fontName;
    s.script = font.script == TxtScript::Superscript ? rv::ScriptPosition::Superscript
        : font.script == TxtScript::Subscript        ? rv::ScriptPosition::Subscript
                                                     : rv::ScriptPosition::Normal;
    s.standard = false;
    return s;
}
