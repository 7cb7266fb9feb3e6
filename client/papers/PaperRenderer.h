#pragma once

// The builder of a paper window's page from the paper XML: first-format packages,
// second-format packages and weekly files, with the answer controls the window handles.
// What a second-format page holds follows the window's features.

#include "client/papermodel/CswType.h"
#include "client/papermodel/IntSet.h"
#include "client/widgets/RichInsert.h"

#include <QString>
#include <QStringList>
#include <pugixml.hpp>

class QByteArray;
class TFrmPreviewBase;
struct PaperQuestionAttrs;

namespace rv {
class RichView;
class StyleSheet;
} // namespace rv

class PaperRenderer {
public:
    explicit PaperRenderer(TFrmPreviewBase &window) : w(window) { }

    // The whole page, from a package or from a weekly file.
    void ShowOldPaper(QByteArray *stream, const TIntSet &errorSet);
    void ShowNewPaper(QByteArray *stream);
    void ShowErrorListFile(const QString &fileName);
    // One second-format question with its answer controls, gathered into its question object.
    void InsertQuestion(rv::RichView &edit, const pugi::xml_node &node);

    // --- pieces a window kind builds its own page from ----------------------------------------
    // An empty, editable page with the focus and no media loaded, before a page is built.
    void clearPage();
    void InsertTitle(const QString &title);
    void InsertSeparator(int tag);
    void AppendTrailingText(rv::RichView &edit, const QString &text);
    // The difficulty, importance, ability and points line of a question.
    void AppendQuestionAttrs(rv::RichView &edit, const QString &difficulty, const QString &importance,
        const QString &level, const QString &point);
    // A section heading: its children but the paragraph breaks, then an empty paragraph.
    void renderHeading(const pugi::xml_node &entry);
    // A first-format question's content, line graphs and written-answer box, after its
    // attribute line; records where it ends.
    void renderOldEntryBody(const pugi::xml_node &entry, const PaperQuestionAttrs &a, bool skipLeadingEnter);
    // The "本题来自" line of a wrong question's content node: subject, column, publish date,
    // the test time when asked for, and title.
    static QString contentSourceLine(const pugi::xml_node &content, bool withTestTime);
    // A reference answer's or an explanation's content, as the result boxes show it.
    void RenderContentNode(
        rv::RichView &edit, rv::StyleSheet &styles, const QString &folder, const pugi::xml_node &node);

private:
    // Empties the page, the player and the unpack folder and reads the package; false when
    // nothing is to be shown (an empty paper, or a package that could not be read).
    bool PreparePage(QByteArray *stream, pugi::xml_document &doc, QString &error);
    void rememberRoot(const pugi::xml_node &root);
    void RenderPaperNode(const pugi::xml_node &node, const QString &folder);
    void RenderQuestionNode(
        rv::RichView &edit, const pugi::xml_node &node, ControlList *collector, const QString &folder);
    void renderElement(
        rv::RichView &edit, const pugi::xml_node &node, ControlList *collector, const QString &folder, int mode);
    void insertOwnFontText(rv::RichView &edit, rv::StyleSheet &styles, const pugi::xml_node &node, TCswType format);
    void InsertLineGraph(rv::RichView &edit, const QStringList &items);
    // The information line of a question, only in test columns.
    void InsertQuestionInfo(rv::RichView &edit, const QString &difficulty, const QString &importance,
        const QString &level, const QString &point);
    void InsertSubjectiveAnswerBox(rv::RichView &edit, ControlList &collector);
    void InsertDzxyTip(const QString &title, const TIntSet &errorSet);
    void renderOldEntry(const pugi::xml_node &entry);
    void beginNewPage(const QString &title, const QString &fileName);
    void showPageEnd();

    TFrmPreviewBase &w;
};
