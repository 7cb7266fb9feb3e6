// Building the paper window's page from the paper XML: both package generations, the
// weekly files and the element renderers.

#include "client/papers/PaperRenderer.h"

#include "client/data/Common.h"
#include "client/data/CompressedXml.h"
#include "client/data/DataInterface.h"
#include "client/data/Global.h"
#include "client/papermodel/PaperXml.h"
#include "client/papers/Factory.h"
#include "client/papers/PageStyles.h"
#include "client/papers/PreviewBaseFrm.h"
#include "platform/base/ProgramDir.h"
#include "platform/richcontrols/FlashControl.h"
#include "platform/richcontrols/MediaPlayer.h"
#include "platform/richcontrols/PictureControl.h"
#include "platform/richcontrols/SimpleGraph.h"
#include "platform/richview/RichView.h"

#include "client/papermodel/Convert.h"
#include "client/papermodel/TestBaseObj.h"
#include "client/papermodel/TestQuestionBase.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QToolButton>

#include <stdexcept>

namespace {

// The mode decides how renderElement treats text, tabs, paragraph ends, alignment, answer
// controls, hints and the answer or analysis labels: PaperNode for the first format, QuestionNode
// for second-format questions, ContentNode for the content that RenderContentNode passes.
enum RenderMode { PaperNode, QuestionNode, ContentNode };

// Both formats use this title above a subjective answer box.
const QString AnswerBoxTitle = QStringLiteral("解  答：（请在答题框中输入文本信息, 要少于2000个字符）");
const QColor SeparatorColor = rc::colorFromBgr(8421504);

// A page that cannot be built stops with the reason; the guard around the build logs it
// and leaves the page empty.
[[noreturn]] void fail(const QString &why)
{
    throw std::runtime_error(why.toStdString());
}

// A value from 0 to 5 gives one more star than the value, so "3" gives four stars; a value outside
// that range or not a number gives an empty string.
QString stars(const QString &value)
{
    const std::optional<qint32> n = ParsePaperInteger(value);
    if (!n || *n < 0 || *n > 5)
        return {};
    return QString(int(*n) + 1, QChar(0x2605));
}

// The style is applied after the break, at the new caret position, so the paragraph that just
// ended keeps its own style.
void newParagraph(rv::Document &doc, int paraStyle)
{
    doc.insertParagraphBreak();
    doc.applyParaStyle(paraStyle);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Preparation

void PaperRenderer::clearPage()
{
    // Read-only is turned off so that the document can be cleared and then rebuilt. The previous
    // page's media file is dropped.
    w.rvePreview->setReadOnly(false);
    w.rvePreview->document().clear();
    w.rvePreview->setFocus();
    w.MediaPlayer1->setFileName(QString());
    w.MediaPlayer1->close();
}

bool PaperRenderer::PreparePage(QByteArray *stream, pugi::xml_document &xml, QString &error)
{
    // The page is cleared before the stream check, so even a null stream leaves an empty page.
    clearPage();
    if (!stream)
        return false;
    // A different buffer is copied in and m_prepared is reset, so PreparePackage unpacks again;
    // passing the window's own buffer keeps the earlier preparation.
    if (stream != w.CswMemery.get()) {
        w.CswMemery = std::make_unique<QByteArray>(*stream);
        w.m_prepared = false;
    }
    if (!w.PreparePackage(&error))
        fail(error);
    // An empty paper returns false, and the callers then end the build with nothing drawn.
    // Malformed XML fails the build; fail does not return, so that case does not fall through.
    switch (LoadPaperXml(xml, w.XmlCswMemery, &error)) {
    case PaperLoadStatus::Empty:
        return false;
    case PaperLoadStatus::Malformed:
        fail(error);
    case PaperLoadStatus::Ok:
        break;
    }
    // The item fields in m_item are read only after the root's globals have loaded.
    rememberRoot(xml.document_element());
    return true;
}

void PaperRenderer::rememberRoot(const pugi::xml_node &root)
{
    QString error;
    if (!LoadPaperRootGlobals(root, &error))
        fail(error);
    w.m_item = TCurrentItem::fromGlobals();
}

void PaperRenderer::InsertTitle(const QString &title)
{
    rv::Document &doc = w.rvePreview->document();
    // A break is added only after existing content, such as the transcript table, so a page that
    // starts with its title has no blank first paragraph.
    if (!doc.isEmpty())
        doc.insertParagraphBreak();
    doc.applyParaStyle(psCentered);
    doc.insertText(title, tsHeading);
    CaretToEnd(*w.rvePreview);
    // A black break line of width 1 goes under the title, and the text that follows returns to
    // psParagraph.
    doc.insertBreak(1, Qt::black);
    doc.applyParaStyle(psParagraph);
}

void PaperRenderer::InsertSeparator(int tag)
{
    rv::Document &doc = w.rvePreview->document();
    // The tag is the question id in the first format and the entry's zero-based index in the
    // second format and the weekly files.
    const int item = doc.insertBreak(1, SeparatorColor, rv::LineStyle::Dotted);
    doc.setItemTag(item, QString::number(tag));
}

void PaperRenderer::AppendTrailingText(rv::RichView &edit, const QString &text)
{
    // The caret moves to the end first, so the text always goes at the end of the document.
    CaretToEnd(edit);
    rv::Document &doc = edit.document();
    doc.insertText(text, tsNormal);
    doc.applyParaStyle(psOtherInfo);
}

void PaperRenderer::showPageEnd()
{
    // Every rendered page ends with a single space in the right-aligned psOtherInfo paragraph.
    AppendTrailingText(*w.rvePreview, QStringLiteral(" "));
}

void PaperRenderer::InsertQuestionInfo(rv::RichView &edit, const QString &difficulty, const QString &importance,
    const QString &level, const QString &point)
{
    // Only test columns show the attribute line; AppendQuestionAttrs itself does not check the
    // column.
    if (w.isTestColumn())
        AppendQuestionAttrs(edit, difficulty, importance, level, point);
}

void PaperRenderer::AppendQuestionAttrs(rv::RichView &edit, const QString &difficulty, const QString &importance,
    const QString &level, const QString &point)
{
    QString ability;
    // Without g_Common the ability name is empty. A level that is not a number is looked up as 0.
    if (g_Common)
        ability = g_Common->getTypeName(5, g_Common->getAbilityID(ParsePaperIntegerOr(level, 0), w.m_item.subject));
    const QString blanks(4, QLatin1Char(' '));
    // For example, difficulty "2", importance "4" and point "5" give "（难易度：★★★    重要性：★★★★★
    // 能力：…    分值：5）", with four spaces between the parts.
    const QString info = QStringLiteral("（难易度：") + stars(difficulty) + blanks + QStringLiteral("重要性：")
        + stars(importance) + blanks + QStringLiteral("能力：") + ability + blanks + QStringLiteral("分值：") + point
        + QStringLiteral("）");
    CaretToEnd(edit);
    rv::Document &doc = edit.document();
    // The line gets its own right-aligned paragraph, and a psParagraph paragraph follows so that
    // the question body is not right-aligned.
    newParagraph(doc, psOtherInfo);
    doc.insertText(info, tsAnalysis);
    newParagraph(doc, psParagraph);
}

void PaperRenderer::InsertDzxyTip(const QString &title, const TIntSet &errorSet)
{
    // The tip appears only for column 7 and only when there are wrong questions.
    if (w.m_item.column != 7 || errorSet.isEmpty())
        return;
    rv::Document &doc = w.rvePreview->document();
    CaretToEnd(*w.rvePreview);
    doc.insertLineBreak();
    doc.insertLineBreak();
    doc.insertText(g_UserInfo.get().g_UserName + QStringLiteral("  同学，你在基础测控 \"") + title
            + QStringLiteral("\" 中有些题目做错了，请做以下题目再测试一次。"),
        tsScores);
    doc.applyParaStyle(psParagraph);
}

void PaperRenderer::InsertSubjectiveAnswerBox(rv::RichView &edit, ControlList &collector)
{
    rv::Document &doc = edit.document();
    CaretToEnd(edit);
    newParagraph(doc, psParagraph);
    // The title and the box each start a new paragraph. tsAnswer is made current before the box is
    // inserted.
    doc.insertText(AnswerBoxTitle, tsAnswerTitle);
    CaretToEnd(edit);
    doc.setCurrentTextStyle(tsAnswer);
    // The box is added to collector, which ties it to the question object that owns that list.
    w.answers().InsertCollectedAnswerBox(edit, QStringLiteral("UserAnswer"), collector);
}

void PaperRenderer::InsertLineGraph(rv::RichView &edit, const QStringList &items)
{
    // An odd item count ignores the last item for the height: 5 items give 2 pairs and a height of
    // 2 × 40 + 20 = 100.
    const int pairs = int(items.size()) / 2;
    auto *graph = new rc::SimpleGraph(&edit);
    graph->setObjectName(QStringLiteral("SimGraph"));
    graph->onObjectInit = [this](rc::SimpleGraph *g, rc::GraphObject *o) { w.answers().GraphObjectInit(g, o); };
    // Both a click and leaving the graph check the links.
    graph->onClick = [this, graph](QWidget *) { w.answers().ValidateLinks(graph); };
    graph->onExit = [this, graph](QWidget *) { w.answers().ValidateLinks(graph); };
    auto *add = new QToolButton(graph);
    add->setText(QStringLiteral("添加连线"));
    add->setAutoRaise(true);
    // The add button sits at x 380 inside the 500-wide graph.
    add->setGeometry(380, 20, 60, add->sizeHint().height());
    QObject::connect(add, &QToolButton::clicked, graph,
        [this, graph] { win::guardEvent(graph, [this, graph] { w.answers().AddLinkClick(graph); }); });
    graph->addTwoColumnRows(items);
    graph->setFixedSize(500, pairs * 40 + 20);
    edit.document().insertControl(QStringLiteral("SimGraph"), graph, rv::VAlign::AbsMiddle);
}

// ---------------------------------------------------------------------------------------
// Elements

void PaperRenderer::insertOwnFontText(
    rv::RichView &edit, rv::StyleSheet &styles, const pugi::xml_node &node, TCswType format)
{
    QString error;
    // Unreadable font attributes fail the whole page.
    const std::optional<TxtFont> font = ReadTxtFont(node, format, &error);
    if (!font)
        fail(error);
    int style = tsNormal;
    // A run with its own font gets a derived style added in the sheet that was passed in; any
    // other run uses tsNormal.
    if (font->ownFont)
        style = styles.findOrAddTextStyle(TxtTextStyle(styles.textStyle(tsNormal), *font));
    edit.document().insertText(XmlText(node), style);
}

void PaperRenderer::renderElement(
    rv::RichView &edit, const pugi::xml_node &node, ControlList *collector, const QString &folder, int mode)
{
    CaretToEnd(edit);
    rv::Document &doc = edit.document();
    const QString text = XmlText(node);
    switch (PaperElementOf(node)) {
    case PaperElement::Txt:
        // Content text of style 0 is trimmed and loses a single leading answer or analysis label.
        // Each label is three characters, so "答案：B" becomes "B".
        if (mode == ContentNode && XmlAttr(node, "StyleNo") == QLatin1String("0")) {
            QString t = text.trimmed();
            for (const char *label : {"解析：", "解析:", "答案：", "答案:"})
                if (t.startsWith(QString::fromUtf8(label))) {
                    t = t.mid(3);
                    break;
                }
            doc.insertText(t, tsNormal);
        } else {
            insertOwnFontText(edit, *doc.styles(), node, mode == QuestionNode ? ctSecond : ctFirst);
        }
        break;
    case PaperElement::Tab:
        // In the first format a space goes in before the tab.
        if (mode == PaperNode)
            doc.insertText(QStringLiteral(" "), tsNormal);
        doc.insertTab();
        break;
    case PaperElement::Enter:
        // In a question, a paragraph end reuses the last HAlign style in w.ParamNo. That value
        // lives on the window, so it carries over from one question to the next until another
        // HAlign changes it.
        newParagraph(doc, mode == QuestionNode ? int(w.ParamNo) : psParagraph);
        break;
    case PaperElement::HAlign:
        if (mode == QuestionNode) {
            const std::optional<int> para = HAlignParaStyle(text);
            // A paragraph style the page does not have would paint with whatever comes first.
            w.ParamNo = para && *para < PageParaStyleCount ? unsigned(*para) : 0u;
            doc.applyParaStyle(int(w.ParamNo));
        }
        break;
    case PaperElement::Choise: {
        auto onClick = [this](QWidget *sender) { w.answers().ChoiceButtonClick(sender); };
        // Only question mode with a collector uses the Ex variants, which register the control
        // with the current question object. Other modes insert the same control without a
        // collector.
        if (mode == QuestionNode && collector)
            InsertChoiseButtonEx(edit, w.ilChoise, 0, *collector, onClick);
        else
            InsertChoiseButton(edit, w.ilChoise, 0, onClick);
        break;
    }
    case PaperElement::JgChoise: {
        auto onClick = [this](QWidget *sender) { w.answers().JudgeButtonClick(sender); };
        if (mode == QuestionNode && collector)
            InsertJgChoiseButtonEx(edit, w.ilPanDuan, 0, *collector, onClick);
        else
            InsertJgChoiseButton(edit, w.ilPanDuan, 0, onClick);
        break;
    }
    case PaperElement::FillBlank: {
        // A missing or non-numeric width gives 0.
        const int width = ParsePaperIntegerOr(XmlAttr(node, "width"), 0);
        if (mode == QuestionNode && collector)
            InsertFillBlankEditEx(edit, *collector, QString(), width);
        else
            InsertFillBlankEdit(edit, QString(), width);
        break;
    }
    case PaperElement::Img: {
        const QSize size = ReadSizeAttrs(node, "ImgWidth", "ImgHeight");
        QString error;
        // A picture held in the package's memory is used first. Only otherwise does the code wait
        // for the unpacked files and read the picture from disk.
        if (const QByteArray *bytes = w.packagePicture(folder, text)) {
            if (!InsertPictureData(edit, text, *bytes, false, size.width(), size.height(), &error))
                fail(error);
            break;
        }
        w.waitForFiles();
        const QString path = PaperFilePath(folder, text);
        // An empty path means the name resolves outside the package folder, and the page fails.
        if (path.isEmpty())
            fail(QStringLiteral("the picture name \"%1\" leaves the package folder").arg(text));
        if (!InsertPictureItem(edit, path, false, size.width(), size.height(), &error))
            fail(error);
        break;
    }
    case PaperElement::Sound:
        InsertSoundImage(edit, PaperFilePath(folder, text), *w.ImgSound);
        break;
    case PaperElement::Flash: {
        const QSize size = ReadSizeAttrs(node, "flvWidth", "flvHeight");
        InsertFlashControl(edit, PaperFilePath(folder, text), size.width(), size.height(),
            [this](QWidget *sender) { w.answers().FlashClick(sender); });
        break;
    }
    case PaperElement::Hint: {
        const QString ht = XmlAttr(node, "ht");
        InsertHintLabel(edit, text, mode == ContentNode ? ht : ht.trimmed(), {});
        break;
    }
    case PaperElement::Answer:
        // The answer and analysis labels are added only outside content mode. The labelled text
        // comes from the element's children, which the callers render.
        if (mode != ContentNode) {
            newParagraph(doc, psParagraph);
            doc.insertText(QStringLiteral("参考答案："), tsAnswer);
        }
        break;
    case PaperElement::Analysis:
        if (mode != ContentNode) {
            newParagraph(doc, psParagraph);
            doc.insertText(QStringLiteral("解析："), tsAnswer);
        }
        break;
    default:
        break;
    }
}

void PaperRenderer::RenderPaperNode(const pugi::xml_node &node, const QString &folder)
{
    // Text recognised as an editorial signature is left out of first-format pages.
    if (IsEditorialSignature(XmlText(node)))
        return;
    renderElement(*w.rvePreview, node, nullptr, folder, PaperNode);
}

void PaperRenderer::RenderQuestionNode(
    rv::RichView &edit, const pugi::xml_node &node, ControlList *collector, const QString &folder)
{
    renderElement(edit, node, collector, folder, QuestionNode);
}

void PaperRenderer::RenderContentNode(
    rv::RichView &edit, rv::StyleSheet &, const QString &folder, const pugi::xml_node &node)
{
    // The style sheet argument is not used; renderElement takes the styles from the edit's own
    // document.
    renderElement(edit, node, nullptr, folder, ContentNode);
}

// ---------------------------------------------------------------------------------------
// First format

void PaperRenderer::renderHeading(const pugi::xml_node &entry)
{
    // A heading's children are rendered without their paragraph ends, and then a single new
    // psParagraph paragraph closes the heading.
    for (const pugi::xml_node &c : ElementChildren(entry))
        if (PaperElementOf(c) != PaperElement::Enter)
            RenderPaperNode(c, w.FolderName);
    CaretToEnd(*w.rvePreview);
    newParagraph(w.rvePreview->document(), psParagraph);
}

void PaperRenderer::renderOldEntry(const pugi::xml_node &entry)
{
    rv::Document &doc = w.rvePreview->document();
    const bool test = w.isTestColumn();
    const PaperQuestionAttrs a = ReadQuestionAttrs(entry);
    // Section headings get the heading layout only in test columns; in other columns they are
    // rendered as questions.
    if (test && IsSectionHeading(entry)) {
        renderHeading(entry);
        return;
    }
    // typeList and testBegin are appended before the body and testEnd inside it, so all three
    // lists gain one entry for each rendered question.
    w.typeList << a.type + QLatin1Char('-') + a.id;
    w.testBegin << QString::number(doc.currentItemNo());
    InsertQuestionInfo(*w.rvePreview, a.difficulty, a.import, a.level, a.point);
    renderOldEntryBody(entry, a, test);
    // The question id becomes the separator's tag, and an id that is not a number fails the whole
    // page.
    const std::optional<qint32> tag = ParsePaperInteger(a.id);
    if (!tag)
        fail(QStringLiteral("question id \"%1\" is not a number").arg(a.id));
    InsertSeparator(*tag);
}

QString PaperRenderer::contentSourceLine(const pugi::xml_node &content, bool withTestTime)
{
    const QString blanks(8, QLatin1Char(' '));
    const int subject = ParsePaperIntegerOr(XmlAttr(content, "subject"), 0);
    // The attribute is spelled "Colume" in the XML. A subject or column that is missing or not a
    // number is looked up as 0.
    const int column = ParsePaperIntegerOr(XmlAttr(content, "Colume"), 0);
    const QString subjectName = g_Common ? g_Common->GetSubjectName(subject) : QString();
    const QString columnName = g_Common ? g_Common->GetColumnName(column) : QString();
    QString line = QStringLiteral("本题来自      科目：") + subjectName + blanks + QStringLiteral("栏目：") + columnName
        + blanks + QStringLiteral("发布日期：") + XmlAttr(content, "publishDate") + blanks;
    if (withTestTime)
        line += QStringLiteral("测试时间：") + XmlAttr(content, "TestTime") + blanks;
    return line + QStringLiteral("标题：") + XmlAttr(content, "Title");
}

void PaperRenderer::renderOldEntryBody(const pugi::xml_node &entry, const PaperQuestionAttrs &a, bool skipLeadingEnter)
{
    rv::Document &doc = w.rvePreview->document();
    QStringList connItems;
    bool connRun = false;
    const std::vector<pugi::xml_node> children = ElementChildren(entry);
    for (size_t i = 0; i < children.size(); ++i) {
        const pugi::xml_node &c = children[i];
        const PaperElement kind = PaperElementOf(c);
        // In test columns only a paragraph end that is the very first child is skipped.
        if (skipLeadingEnter && i == 0 && kind == PaperElement::Enter)
            continue;
        // Consecutive Conn children collect their items, and the line graph is drawn when the
        // first child of another kind follows them.
        if (kind == PaperElement::Conn) {
            connRun = true;
            connItems << ConnItemsOf(c);
            continue;
        }
        if (connRun && !connItems.isEmpty()) {
            CaretToEnd(*w.rvePreview);
            InsertLineGraph(*w.rvePreview, connItems);
        }
        connRun = false;
        // First-format pages never show answer or analysis elements.
        if (kind == PaperElement::Answer || kind == PaperElement::Analysis)
            continue;
        const std::vector<pugi::xml_node> grand = ElementChildren(c);
        // A sub-exercise with children is not rendered itself: its children and grandchildren are.
        // Any other element is rendered together with its direct children.
        if (kind == PaperElement::SubExercise && !grand.empty()) {
            for (const pugi::xml_node &g : grand) {
                RenderPaperNode(g, w.FolderName);
                for (const pugi::xml_node &gg : ElementChildren(g))
                    RenderPaperNode(gg, w.FolderName);
            }
        } else {
            RenderPaperNode(c, w.FolderName);
            for (const pugi::xml_node &g : grand)
                RenderPaperNode(g, w.FolderName);
        }
    }
    // Type "0" entries get no answer box, even when marked subjective.
    if (a.type != QLatin1String("0") && a.zkg == ZkgSubjective) {
        CaretToEnd(*w.rvePreview);
        newParagraph(doc, psParagraph);
        doc.insertText(AnswerBoxTitle, tsAnswerTitle);
        CaretToEnd(*w.rvePreview);
        doc.setCurrentTextStyle(tsAnswer);
        w.answers().InsertAnswerBox(*w.rvePreview, QStringLiteral("UserAnswer"));
    }
    CaretToEnd(*w.rvePreview);
    // testEnd records the item number after the answer box, so each question's range covers its
    // box.
    w.testEnd << QString::number(doc.currentItemNo());
}

void PaperRenderer::ShowOldPaper(QByteArray *stream, const TIntSet &errorSet)
{
    BuildPageGuarded(*w.rvePreview, QStringLiteral("ShowOldPaper"), [&](QString &error) {
        pugi::xml_document xml;
        // An empty paper returns success with an empty page.
        if (!PreparePage(stream, xml, error))
            return true;
        const QString title = w.m_item.title;
        // One wrong question is shown without the paper's score table.
        if (w.m_item.column == 5 && !(w.PaperMode == 1 && w.CswShowType == cstErrRecord))
            w.InsertTranscriptTable(*w.rvePreview, w.PaperMode == 0);
        InsertTitle(title);
        const bool remedy = w.m_item.column == 7;
        InsertDzxyTip(title, errorSet);
        const std::vector<pugi::xml_node> entries = PaperEntries(xml);
        for (size_t k = 0; k < entries.size(); ++k) {
            // Entries are numbered from 1 here, matching the wrong question numbers: the third
            // entry is number 3.
            const long long p = qint64(k) + 1;
            if (remedy) {
                // In the remedy column an empty wrong set shows no questions, and only entries in
                // the set are rendered.
                if (errorSet.isEmpty())
                    break;
                if (!errorSet.contains(p))
                    continue;
            }
            // The wrong-record view shows only entry ErrorQesNo.
            if (w.CswShowType == cstErrRecord && p != w.ErrorQesNo)
                continue;
            renderOldEntry(entries[k]);
            CaretToEnd(*w.rvePreview);
        }
        showPageEnd();
        return true;
    });
    // Read-only is set even when the build failed.
    w.rvePreview->setReadOnly(true);
}

// ---------------------------------------------------------------------------------------
// Second format

// The start of a second-format page: the test record when answers are to be kept, then the
// transcript, the title and the remedy tip as the mode asks.
void PaperRenderer::beginNewPage(const QString &title, const QString &fileName)
{
    // With the test feature on, a new test object is created for this page. The previous page's
    // answer controls are cleared first, so they do not attach to it.
    if (w.has(PaperFeature::TestEvent)) {
        TTestStru info;
        info.UserId = g_CurUserId.get();
        info.Grade = w.m_item.grade;
        info.Subject = w.m_item.subject;
        info.ColumnType = w.m_item.column;
        info.Version = w.m_item.version;
        info.Title = title;
        info.FileName = fileName;
        info.FileID = w.FileId;
        info.TestTime = QDateTime::currentDateTime();
        info.TestFileVer = ctSecond;
        w.answers().controls().clear();
        w.FTestObj = std::make_unique<TTestBaseObj>(info);
    }
    // The transcript, the title and the tip follow in this order, each only when the window's mode
    // asks for it.
    if (w.has(PaperFeature::InsertTranscript))
        w.InsertTranscriptTable(*w.rvePreview, w.PaperMode == 0);
    InsertTitle(title);
    if (w.has(PaperFeature::InsertDzxyTip))
        InsertDzxyTip(title, w.DuiZhengXiaYao.ErrorQesRec);
}

void PaperRenderer::ShowNewPaper(QByteArray *stream)
{
    BuildPageGuarded(*w.rvePreview, QStringLiteral("ShowNewPaper"), [&](QString &error) {
        pugi::xml_document xml;
        if (!PreparePage(stream, xml, error))
            return true;
        const QString title = w.m_item.title;
        // Backslashes become slashes before the name is taken, so "papers\\a.csw" gives "a.csw" on
        // any platform.
        beginNewPage(
            title, QFileInfo(QString(w.FCurCswFileName).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName());
        const std::vector<pugi::xml_node> entries = PaperEntries(xml);
        for (size_t k = 0; k < entries.size(); ++k) {
            const pugi::xml_node &entry = entries[k];
            const QString excise = XmlAttr(entry, "ExciseIndex");
            // In the remedy view, an entry without an ExciseIndex, with one that is not a number,
            // or with one outside the wrong set is skipped. Each entry that is shown links the
            // test to the base test.
            if (w.has(PaperFeature::ShowDzxy)) {
                const std::optional<qint32> n = ParsePaperInteger(excise);
                if (!XmlHasAttr(entry, "ExciseIndex") || !n || !w.InDzxyErrorSet(*n))
                    continue;
                if (w.FTestObj)
                    w.FTestObj->testInfo.RelativeTID = w.DuiZhengXiaYao.BaseTestID;
            }
            if (w.has(PaperFeature::ShowErrorQues)) {
                const std::optional<qint32> n = ParsePaperInteger(excise);
                if (!XmlHasAttr(entry, "ExciseIndex") || !n || !w.IsErrorQuestion(*n))
                    continue;
                // In the wrong-question view, a type "8" entry is skipped when there are no wrong
                // child numbers.
                if (XmlAttr(entry, "type") == QLatin1String("8") && w.ErrorChildQesNo.isEmpty())
                    continue;
            }
            if (w.isTestColumn() && IsSectionHeading(entry)) {
                renderHeading(entry);
                continue;
            }
            w.InsertQuestion(*w.rvePreview, entry);
            CaretToEnd(*w.rvePreview);
            // The separator tag is the zero-based entry index, and skipped entries still use up
            // their numbers.
            InsertSeparator(int(k));
            MoveCaretToEnd(*w.rvePreview);
        }
        showPageEnd();
        return true;
    });
    w.rvePreview->setReadOnly(true);
}

void PaperRenderer::InsertQuestion(rv::RichView &edit, const pugi::xml_node &node)
{
    const QString type = XmlAttr(node, "type");
    // When the feature is on, answer and analysis elements are dropped both at the question's top
    // level and inside sub-exercises.
    const bool hideAnswers = w.has(PaperFeature::HideAnswerAnalysis);
    auto hidden = [&](const pugi::xml_node &c) {
        const PaperElement kind = PaperElementOf(c);
        return hideAnswers && (kind == PaperElement::Answer || kind == PaperElement::Analysis);
    };
    TTestQuestionBase *q = nullptr;
    ControlList *collector = nullptr;
    // A question object is made only with the test feature on and for types other than "0". It is
    // kept only if the factory made one and a test object exists.
    if (w.has(PaperFeature::TestEvent) && type != QLatin1String("0")) {
        const TQuesType qtype = TConvert::GetQuesTypebyNum(type);
        std::unique_ptr<TTestQuestionBase> made = TFactory::CreateQues(qtype, node);
        if (made && w.FTestObj)
            q = w.FTestObj->AddTestQues(std::move(made));
        if (q) {
            // With an object, every control rendered for this question registers in that object's
            // control list.
            collector = &w.answers().controls().of(*q);
            // Compound questions get no attribute line of their own; their sub-exercises get one
            // below.
            if (q->Ques.QType != qtCompre && w.has(PaperFeature::InsertImport))
                InsertQuestionInfo(*w.rvePreview, QString::number(q->Ques.Difficulty),
                    QString::number(q->Ques.Important), QString::number(q->Ques.AbilityIndex),
                    QString::number(double(q->Ques.Point)));
        }
    }
    int sub = 0;
    for (const pugi::xml_node &c : ElementChildren(node)) {
        if (hidden(c))
            continue;
        // Elements other than sub-exercises are rendered down to their grandchildren.
        if (PaperElementOf(c) != PaperElement::SubExercise) {
            RenderQuestionNode(edit, c, collector, w.FolderName);
            for (const pugi::xml_node &g : ElementChildren(c)) {
                RenderQuestionNode(edit, g, collector, w.FolderName);
                for (const pugi::xml_node &gg : ElementChildren(g))
                    RenderQuestionNode(edit, gg, collector, w.FolderName);
            }
            continue;
        }
        // The counter increases before the wrong-question filter, so i stays the position among
        // all sub-exercise elements, including the skipped ones.
        const int i = sub++;
        if (w.has(PaperFeature::ShowErrorQues)) {
            const std::optional<qint32> id = ParsePaperInteger(XmlAttr(c, "id"));
            if (!id || !w.ErrorChildQesNo.contains(*id))
                continue;
        }
        CaretToEnd(edit);
        newParagraph(edit.document(), psParagraph);
        edit.document().setCurrentTextStyle(tsNormal);
        ControlList *childCollector = nullptr;
        // Line-matching parts have no object, so the i-th element is not always Child[i].
        TTestQuestionBase *child = q ? q->subExerciseChild(i) : nullptr;
        if (child) {
            childCollector = &w.answers().controls().of(*child);
            if (w.has(PaperFeature::InsertImport))
                InsertQuestionInfo(*w.rvePreview, QString::number(child->Ques.Difficulty),
                    QString::number(child->Ques.Important), QString::number(child->Ques.AbilityIndex),
                    QString::number(double(child->Ques.Point)));
        }
        for (const pugi::xml_node &g : ElementChildren(c)) {
            if (hidden(g))
                continue;
            RenderQuestionNode(edit, g, childCollector, w.FolderName);
            for (const pugi::xml_node &gg : ElementChildren(g))
                RenderQuestionNode(edit, gg, childCollector, w.FolderName);
        }
        if (child) {
            // A subjective sub-exercise gets its answer box only when it has an object and its
            // TestType is not "0".
            if (w.has(PaperFeature::InsertZGQues) && XmlAttr(c, "TestType") != QLatin1String("0")
                && XmlAttr(c, "zkg") == ZkgSubjective)
                InsertSubjectiveAnswerBox(edit, w.answers().controls().of(*child));
            CaretToEnd(edit);
            // RVPos records the item number at the end of the part; the parent's RVPos is set
            // after all its parts.
            child->RVPos = edit.document().currentItemNo();
        }
    }
    if (q) {
        // Only types "5" and "6" get an answer box at the whole-question level.
        if (w.has(PaperFeature::InsertZGQues) && (type == QLatin1String("5") || type == QLatin1String("6"))
            && XmlAttr(node, "zkg") == ZkgSubjective)
            InsertSubjectiveAnswerBox(edit, w.answers().controls().of(*q));
        CaretToEnd(edit);
        q->RVPos = edit.document().currentItemNo();
    }
}

// ---------------------------------------------------------------------------------------
// Weekly files

void PaperRenderer::ShowErrorListFile(const QString &fileName)
{
    BuildPageGuarded(*w.rvePreview, QStringLiteral("ShowErrorListFile"), [&](QString &error) {
        rv::Document &doc = w.rvePreview->document();
        // A weekly file does not go through PreparePage, so the page is cleared here by the same
        // steps.
        w.rvePreview->setReadOnly(false);
        doc.clear();
        w.MediaPlayer1->setFileName(QString());
        w.MediaPlayer1->close();
        // The package is released and the preview folder is deleted and made again.
        w.releasePackage();
        const QString folder = w.previewFolder();
        if (QDir(folder).exists())
            DeleteFolder(folder);
        QDir().mkpath(folder);
        const QString path = base::fileSystemPath(fileName);
        // Pictures are looked up next to the weekly file, because FolderName becomes that file's
        // folder.
        w.FolderName = QFileInfo(path).absolutePath() + QLatin1Char('/');
        w.XmlCswMemery.clear();
        // The decompressed XML goes straight into XmlCswMemery through the buffer, and a file that
        // cannot be read fails the page.
        QBuffer inflated(&w.XmlCswMemery);
        if (!DecompressFileToStream(path, inflated, DamagedFile::Keep))
            fail(QStringLiteral("cannot read the weekly file \"%1\"").arg(fileName));
        pugi::xml_document xml;
        // An empty file ends with an empty page. Malformed XML returns false with the error that
        // LoadPaperXml wrote.
        switch (LoadPaperXml(xml, w.XmlCswMemery, &error)) {
        case PaperLoadStatus::Empty:
            return true;
        case PaperLoadStatus::Malformed:
            return false;
        case PaperLoadStatus::Ok:
            break;
        }
        // The title is the file name without its last extension, so "errors.wk" gives "errors".
        const QString title = QFileInfo(path).completeBaseName();
        beginNewPage(title, QString());
        const std::vector<pugi::xml_node> entries = PaperEntries(xml);
        for (size_t k = 0; k < entries.size(); ++k) {
            const pugi::xml_node &entry = entries[k];
            // In the weekly-error view every content child adds its source line before the entry,
            // including before section headings.
            if (w.has(PaperFeature::ShowWeekError)) {
                for (const pugi::xml_node &content : ChildrenNamed(entry, "content")) {
                    CaretToEnd(*w.rvePreview);
                    doc.insertText(contentSourceLine(content, true), tsAnalysis);
                    doc.applyParaStyle(psParagraph);
                    doc.insertLineBreak();
                }
            }
            if (w.isTestColumn() && IsSectionHeading(entry)) {
                renderHeading(entry);
                continue;
            }
            // A missing or non-numeric ExciseIndex leaves n empty, which excludes the entry from
            // both the remedy view and the wrong-question view.
            const std::optional<qint32> n = ParsePaperInteger(XmlAttr(entry, "ExciseIndex"));
            if (w.has(PaperFeature::ShowDzxy)) {
                if (!n || !w.InDzxyErrorSet(*n))
                    continue;
                if (w.FTestObj)
                    w.FTestObj->testInfo.RelativeTID = w.DuiZhengXiaYao.BaseTestID;
            }
            if (w.has(PaperFeature::ShowErrorQues) && (!n || !w.IsErrorQuestion(*n)))
                continue;
            w.InsertQuestion(*w.rvePreview, entry);
            CaretToEnd(*w.rvePreview);
            // As in ShowNewPaper, the separator tag is the zero-based entry index.
            InsertSeparator(int(k));
            CaretToEnd(*w.rvePreview);
        }
        showPageEnd();
        return true;
    });
    w.rvePreview->setReadOnly(true);
}
