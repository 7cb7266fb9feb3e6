// Result boxes: after a commit, and in reviews, every question gets a read-only box under it
// with the points obtained, the student's and the reference answer, the knowledge points and
// the explanation. Questions are handled from the last to the first, so inserting a box never
// moves the items of a question still to be handled.
#include "client/papers/PaperResults.h"

#include "client/papermodel/DecideScores.h"
#include "client/papermodel/PaperXml.h"
#include "client/papermodel/TestBaseObj.h"
#include "client/papermodel/TestQuestionBase.h"
#include "client/papers/PageStyles.h"
#include "client/papers/PaperRenderer.h"
#include "platform/base/ProgramDir.h"
#include "platform/richview/Document.h"
#include "platform/richview/Item.h"
#include "platform/richview/RichView.h"

#include <QFileInfo>
#include <QImage>
#include <QLocale>

#include <cmath>

namespace {

// These are style numbers of the result box's stylesheet; the rb names say how each is used below.
// rbBox and rbInfo are paragraph styles, the rest are text styles, so rbBox sharing the value 0
// with rbNormal does not clash.
constexpr int rbNormal = 0;
constexpr int rbError = 4;
constexpr int rbStd = 5;
constexpr int rbAnalysis = 7;
constexpr int rbRight = 8;
constexpr int rbKnowledge = 9;
constexpr int rbBox = 0;
constexpr int rbInfo = 2;

const QColor SeparatorColor(128, 128, 128); // 8421504

// Fifteen significant digits in 'g' form, so whole scores show without decimals: 3.0 gives "3" and
// 2.5 gives "2.5".
QString number(double v)
{
    return QString::number(v, 'g', 15);
}

// Sets the current style before inserting, so the caret's style also carries over to later inserts
// that pass no style of their own.
void text(rv::Document &d, const QString &s, int style)
{
    d.setCurrentTextStyle(style);
    d.insertText(s, style);
}

// The reference answer or the explanation of one question entry; a node that fails to
// render is skipped so the rest of the block still shows.
template <typename Render>
void appendAnswerBlock(rv::RichView &box, const pugi::xml_node &entry, const char *kind, Render render)
{
    // A missing entry or an entry with no child of this kind adds nothing, not even the heading.
    if (!entry || !entry.child(kind))
        return;
    rv::Document &d = box.document();
    // The explanation heading gets two line breaks before it and the reference answer heading one.
    if (QLatin1String(kind) == QLatin1String("analysis")) {
        d.setCurrentTextStyle(rbAnalysis);
        d.insertLineBreak();
        d.insertLineBreak();
        text(d, QStringLiteral("【试题解析】："), rbAnalysis);
    } else {
        d.setCurrentTextStyle(rbStd);
        d.insertLineBreak();
        text(d, QStringLiteral("【参考答案】："), rbStd);
    }
    d.setCurrentTextStyle(rbNormal);
    // Every sibling of the given kind is walked, not only the first, and each element child is
    // rendered in turn; text and comment nodes are skipped.
    for (pugi::xml_node k = entry.child(kind); k; k = k.next_sibling(kind))
        for (pugi::xml_node e : k.children()) {
            if (e.type() != pugi::node_element)
                continue;
            try {
                render(e);
            } catch (...) {
            }
        }
}

// The verdict: all points, some points, none.
void verdict(rv::Document &d, double got, double full)
{
    // The values are compared exactly. For full 5, got 5 shows right.png, got 3 shows
    // righterror.png, and got 0 shows error.png; a question worth 0 that scored 0 also shows
    // right.png. When the file is missing or cannot be read, no picture is inserted and the box
    // goes on without it.
    const QString name = got == full ? QStringLiteral("pic/right.png")
        : got > 0                    ? QStringLiteral("pic/righterror.png")
                                     : QStringLiteral("pic/error.png");
    const QString file = base::programPath(name);
    if (!QFileInfo::exists(file))
        return;
    const QImage image(file);
    if (!image.isNull())
        d.insertPicture(QFileInfo(file).fileName(), image, rv::VAlign::AbsMiddle);
}

// Line-matching answers are item keys; the box shows the items' texts.
struct MatchItems {
    // Keys are stored in lower case; the lookup lowers each answer character the same way, so "A"
    // and "a" find the same item.
    QHash<QString, QString> byKey;
    explicit MatchItems(const QString &spare)
    {
        // The spare text is a run of '='-separated "key-text" pairs. For "a-cat=b-dog" the map
        // holds a→cat and b→dog. An entry with no dash, or with the dash first, is ignored.
        for (const QString &entry : spare.split(QLatin1Char('='), Qt::SkipEmptyParts)) {
            const qsizetype dash = entry.indexOf(QLatin1Char('-'));
            if (dash > 0)
                byKey.insert(entry.left(dash).toLower(), entry.mid(dash + 1));
        }
    }
    // Each character of keys is looked up on its own; commas are skipped and unknown keys add
    // nothing. The separator is appended after every third character counted, commas included. For
    // "a,b,c" with separator ",", this gives "cat" + "dog" + ",", and 'c' adds its text after
    // that.
    QString translate(const QString &keys, const QString &separator) const
    {
        QString out;
        int n = 0;
        for (const QChar c : keys) {
            ++n;
            if (c != QLatin1Char(','))
                out += byKey.value(QString(c).toLower());
            if (!separator.isEmpty() && n % 3 == 0)
                out += separator;
        }
        // Drops one trailing comma. It only applies when the output ends with ',', for example
        // after a separator of "," or an item text ending in one.
        if (out.endsWith(QLatin1Char(',')))
            out.chop(1);
        return out;
    }
};

// Gives an empty string for a null question; otherwise the answers are joined with commas in their
// stored order.
QString joinAnswers(const TQestionAnswerStru *q)
{
    QStringList parts;
    if (q)
        for (const TAnswer &a : q->qAnswer)
            parts << a.qanswer;
    return parts.join(QLatin1Char(','));
}

} // namespace

namespace {

// The box itself: nested in the page, as wide as a written-answer box.
rv::RichView *newBox(rv::RichView &page, const rv::StyleSheetPtr &styles)
{
    // The box is a child widget of the page and shares the page's box stylesheet pointer rather
    // than holding its own styles.
    auto *box = new rv::RichView(&page);
    box->setObjectName(QStringLiteral("ResultBox"));
    box->setStyles(styles);
    box->setMargins(20, 20, 20, 20);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setFocusPolicy(Qt::NoFocus);
    // The width is the page width less twice the left margin, the right margin and the left indent
    // of the psParagraph style, so the box lines up with the indented question text.
    const int width
        = page.width() - 2 * page.leftMargin() - page.rightMargin() - page.styles()->paraStyle(psParagraph).leftIndent;
    // The width never goes below 100 pixels. The height of 30 is only a start; finishBox sets the
    // real one.
    box->resize(std::max(width, 100), 30);
    // The box stays writable while it is being filled; finishBox makes it read-only.
    box->setReadOnly(false);
    return box;
}

void finishBox(rv::RichView &box)
{
    // Must be formatted before measuring, or documentHeightFor would see the unlaid-out content.
    box.format();
    // The box gets the height of its content at its current width, at least 20, so it needs no
    // scroll bar; both scroll bars were turned off in newBox.
    const int height = std::max(box.documentHeightFor(box.width()), 20);
    box.setFixedHeight(height);
    box.resize(box.width(), height);
    box.scrollToTop();
    box.setReadOnly(true);
}

// Puts the box at the start of page item `at`, in a paragraph of its own.
void placeBox(rv::RichView &page, int at, rv::RichView *box)
{
    rv::Document &doc = page.document();
    // Inserting before item `at` pushes that item and everything after it down. Earlier items keep
    // their numbers, which is why callers work from the last question back.
    doc.setCaretBefore(at);
    doc.applyParaStyle(psParagraph);
    const int i = doc.insertControl(QStringLiteral("ResultBox"), box, rv::VAlign::AbsMiddle);
    if (doc.validItem(i)) {
        // Forces the control to start a paragraph, so it never runs on after the question's last
        // item on the same line.
        doc.itemRef(i).paraStart = rv::ParaStart::Paragraph;
        doc.markChanged();
    }
}

} // namespace

void PaperResults::InsertOldResults(const QString &)
{
    pugi::xml_document xml;
    // The paper XML is parsed once for all boxes. When parsing fails, every reference answer and
    // explanation block below is left out, while the scores and knowledge lines still show.
    const bool parsed = bool(xml.load_buffer(h.paperXml.constData(), size_t(h.paperXml.size())));
    auto appendBlock = [&](rv::RichView &box, const QString &id, const char *kind) {
        if (!parsed)
            return;
        pugi::xml_node entry;
        // Only direct element children of the root are searched, and the first whose id attribute
        // equals the question id wins.
        for (pugi::xml_node c : xml.document_element().children())
            if (c.type() == pugi::node_element && XmlAttr(c, "id") == id) {
                entry = c;
                break;
            }
        appendAnswerBlock(box, entry, kind,
            [&](const pugi::xml_node &e) { h.renderer.RenderContentNode(box, *h.boxStyles, h.folder, e); });
    };

    BuildPageGuarded(*h.page, QStringLiteral("InsertOldResults"), [&](QString &) {
        h.page->setReadOnly(false);
        rv::Document &page = h.page->document();
        // typeList and testEnd are walked in parallel; any extra entries in the longer list are
        // ignored.
        const int n = std::min(int(h.typeList.size()), int(h.testEnd.size()));
        for (int k = n - 1; k >= 0; --k) {
            // Everything after the first '-' is the question number: "3-12" gives "12".
            const QString id = h.typeList[k].section(QLatin1Char('-'), 1);
            const std::optional<qint32> idNo = ParsePaperInteger(id);
            // The number must be a valid 1-based index into the standard answers; otherwise that
            // question gets no box.
            if (!idNo || *idNo < 1 || *idNo > h.scores->StdAnswer.qPAnswer.size())
                continue;
            const TQestionAnswerStru &std = h.scores->StdAnswer.qPAnswer[*idNo - 1];
            // The box goes right before the separator tagged with the question number. The search
            // starts at the item after the question's recorded end.
            const int sep = page.findTag(QString::number(*idNo), h.testEnd[k].toInt() + 1);
            if (sep < 0)
                continue; // no separator after the question: no place for a box
            rv::RichView *box = newBox(*h.page, h.boxStyles);
            rv::Document &d = box->document();
            d.applyParaStyle(rbBox);
            const QString qid = QString::number(*idNo);
            const TQestionAnswerStru *stdQ = nullptr;
            const TQestionAnswerStru *user = nullptr;
            // The first standard answer with this id is used, but the last user answer with it, so
            // a repeated user entry overrides earlier ones.
            for (const TQestionAnswerStru &s : h.scores->StdAnswer.qPAnswer)
                if (s.qid == qid && !stdQ)
                    stdQ = &s;
            for (const TQestionAnswerStru &u : h.scores->UserAnswer.qPAnswer)
                if (u.qid == qid)
                    user = &u;
            if (std.qzkg == ZkgObjective) {
                QString reference = joinAnswers(stdQ);
                QString student = joinAnswers(user);
                const double full = stdQ ? stdQ->qpoint : 0;
                const double got = user ? user->qpoint : 0;
                // A type-4 standard answer with spare text is treated as line matching. Both
                // answer strings become item texts, and the reference gets a spaced separator
                // after every third key character.
                const bool matching = stdQ && stdQ->qtype == 4 && !stdQ->qSpare.isEmpty();
                const MatchItems items(matching ? stdQ->qSpare : QString());
                if (matching) {
                    reference = items.translate(reference, QStringLiteral("    ,    "));
                    student = items.translate(student, QStringLiteral(","));
                }
                d.applyParaStyle(rbInfo);
                text(d, QStringLiteral("本题得分  ") + number(got) + QStringLiteral("  分"), rbNormal);
                // The score line is a right-aligned paragraph of its own.
                d.insertParagraphBreak();
                d.applyParaStyle(rbBox);
                verdict(d, got, full);
                // The label is coloured only by whether the joined reference and student strings
                // are equal, not by the score.
                text(d, QStringLiteral("    【用户答案】："), reference != student ? rbError : rbRight);
                // For a partly scored answer, each of the student's answers is shown on its own,
                // comma-separated, in rbRight or rbError by its own result. For full or zero
                // points the joined string is shown plain.
                if (got != full && got != 0 && user) {
                    bool first = true;
                    for (const TAnswer &a : user->qAnswer) {
                        if (!first)
                            text(d, QStringLiteral(","), rbNormal);
                        first = false;
                        const QString shown = matching ? items.translate(a.qanswer, QString()) : a.qanswer;
                        if (!shown.isEmpty())
                            text(d, shown, a.qResult ? rbRight : rbError);
                    }
                } else if (!student.isEmpty()) {
                    text(d, student, rbNormal);
                }
                // A one-pixel dotted grey rule separates the student's part from the reference
                // part. The caret then moves to the end so the reference lines go after the rule.
                d.insertBreak(1, SeparatorColor, rv::LineStyle::Dotted);
                d.caretToEnd();
                d.setCurrentTextStyle(rbStd);
                d.insertLineBreak();
                text(d, QStringLiteral("【参考答案】："), rbStd);
                if (!reference.isEmpty())
                    text(d, reference, rbNormal);
            } else if (std.qzkg == ZkgSubjective) {
                // Subjective questions have no stored reference string; their reference answer
                // comes from the XML entry through the renderer.
                appendBlock(*box, qid, "answer");
            }
            for (const TQestionAnswerStru &s : h.scores->StdAnswer.qPAnswer) {
                if (s.qid != qid || s.qKnowledge.isEmpty())
                    continue;
                QStringList titles;
                // Each comma-separated knowledge entry loses its first six characters, and what is
                // left is shown as the title.
                for (const QString &entry : s.qKnowledge.split(QLatin1Char(','), Qt::SkipEmptyParts))
                    titles << entry.mid(6);
                if (!titles.isEmpty()) {
                    d.caretToEnd();
                    d.setCurrentTextStyle(rbKnowledge);
                    d.insertLineBreak();
                    d.insertLineBreak();
                    text(d, QStringLiteral("【知  识  点】："), rbKnowledge);
                    text(d, titles.join(QLatin1Char(',')), rbNormal);
                }
                // Only the first standard answer with this id that has knowledge text is used.
                break;
            }
            appendBlock(*box, qid, "analysis");
            finishBox(*box);
            // The box goes in last, after it is finished, so its fixed height is known when the
            // page lays it out.
            placeBox(*h.page, sep, box);
        }
        return true;
    });
    // Formatting once after every insert, rather than per box, lays out the page with all boxes in
    // place before it goes back to read-only.
    h.page->format();
    h.page->setReadOnly(true);
}

void PaperResults::InsertNewResults(const QString &)
{
    // Without an attempt there are no question objects to place boxes by, so nothing is done.
    if (!h.attempt)
        return;
    pugi::xml_document xml;
    const bool parsed = bool(xml.load_buffer(h.paperXml.constData(), size_t(h.paperXml.size())));
    // The reference or explanation block of a question (parent -1) or a composite's child.
    auto appendBlock = [&](rv::RichView &box, const TQues &q, int parent, const char *kind) {
        if (!parsed)
            return;
        // A top-level question is found by its own id in ExciseIndex. A composite's child is found
        // through its parent's ExciseIndex and then a direct child element whose id attribute
        // equals the child's id.
        const int index = parent >= 0 ? parent : q.id;
        pugi::xml_node entry;
        for (pugi::xml_node c : xml.document_element().children())
            if (c.type() == pugi::node_element && ParsePaperInteger(XmlAttr(c, "ExciseIndex")) == index) {
                entry = c;
                break;
            }
        if (entry && parent >= 0) {
            pugi::xml_node child;
            for (pugi::xml_node c : entry.children())
                if (c.type() == pugi::node_element && ParsePaperInteger(XmlAttr(c, "id")) == q.id) {
                    child = c;
                    break;
                }
            // When the parent is found but holds no matching child, entry becomes empty and
            // appendAnswerBlock adds nothing.
            entry = child;
        }
        appendAnswerBlock(box, entry, kind,
            [&](const pugi::xml_node &e) { h.renderer.RenderContentNode(box, *h.boxStyles, h.folder, e); });
    };
    auto fill = [&](rv::RichView &box, const TQues &q, int parent) {
        rv::Document &d = box.document();
        d.applyParaStyle(rbBox);
        // Only objective questions get the score line and the verdict picture; subjective ones
        // start with the user-answer label.
        if (q.ZKG == ZkgObjective) {
            d.applyParaStyle(rbInfo);
            text(d, QStringLiteral("本题得分  ") + number(q.Scores) + QStringLiteral("  分"), rbNormal);
            d.insertParagraphBreak();
            d.applyParaStyle(rbBox);
            verdict(d, q.Scores, q.Point);
        }
        text(d, q.ZKG == ZkgObjective ? QStringLiteral("    【用户答案】：") : QStringLiteral("【用户答案】："),
            q.AnswerStr != q.UserAnswerStr ? rbError : rbRight);
        QString user = q.UserAnswerStr;
        // Commas get two spaces after them for reading: "A,B" becomes "A,  B".
        user.replace(QLatin1Char(','), QStringLiteral(",  "));
        // Partly means scored above zero but below full points. The user answer is then shown in
        // the error style, followed by a comma.
        const bool partly = q.Scores != q.Point && q.Scores > 0;
        if (!user.isEmpty())
            text(d, user, partly ? rbError : rbNormal);
        if (partly)
            text(d, QStringLiteral(","), rbNormal);
        d.insertBreak(1, SeparatorColor, rv::LineStyle::Dotted);
        d.caretToEnd();
        if (q.ZKG != ZkgObjective) {
            appendBlock(box, q, parent, "answer");
        } else {
            d.setCurrentTextStyle(rbStd);
            d.insertLineBreak();
            text(d, QStringLiteral("【参考答案】："), rbStd);
            QString reference = q.AnswerStr;
            // Both the full-width and half-width colon forms of the "答案" prefix are removed before
            // the spacing and the trim.
            reference.remove(QStringLiteral("答案：")).remove(QStringLiteral("答案:"));
            reference.replace(QLatin1Char(','), QStringLiteral(",  "));
            reference = reference.trimmed();
            if (!reference.isEmpty())
                text(d, reference, rbNormal);
        }
        QStringList titles;
        for (const TKnowledge &k : q.Knowledge)
            titles << k.KnowledgeTitle;
        // Unlike the first-format boxes, the knowledge heading is always written, even when the
        // question lists no titles.
        d.caretToEnd();
        d.setCurrentTextStyle(rbKnowledge);
        d.insertLineBreak();
        d.insertLineBreak();
        text(d, QStringLiteral("【知  识  点】："), rbKnowledge);
        if (!titles.isEmpty())
            text(d, titles.join(QStringLiteral(";   ")), rbNormal);
        appendBlock(box, q, parent, "analysis");
        finishBox(box);
    };

    BuildPageGuarded(*h.page, QStringLiteral("InsertNewResults"), [&](QString &) {
        h.page->setReadOnly(false);
        rv::Document &page = h.page->document();
        const auto &objs = h.attempt->quesObjs;
        for (int i = int(objs.size()) - 1; i >= 0; --i) {
            const TTestQuestionBase *q = objs[i].get();
            if (!q)
                continue;
            // A composite gets no box of its own; one box goes after each of its children, from
            // the last child to the first.
            if (q->Ques.QType == qtCompre) {
                bool stop = false;
                for (int c = int(q->Child.size()) - 1; c >= 0; --c) {
                    const TTestQuestionBase *child = q->Child[c].get();
                    if (!child)
                        continue;
                    // With onlyErrorChildren set, subjective children are always skipped.
                    // Objective children are skipped only when the error set is non-empty and does
                    // not hold their id; an empty set lets every objective child through.
                    if (h.onlyErrorChildren
                        && ((!h.errorChildren.isEmpty() && !h.errorChildren.contains(child->Ques.id))
                            || child->Ques.ZKG == ZkgSubjective))
                        continue;
                    // A child whose position is the page's last item or beyond ends the boxes for
                    // this composite; the loop then goes on with the previous question.
                    if (child->RVPos + 1 >= page.itemCount()) {
                        stop = true;
                        break;
                    }
                    rv::RichView *box = newBox(*h.page, h.boxStyles);
                    fill(*box, child->Ques, q->Ques.id);
                    placeBox(*h.page, child->RVPos + 1, box);
                }
                if (stop)
                    continue;
                continue;
            }
            // For a plain question past the page's last item, the whole loop stops, so earlier
            // questions get no boxes either.
            if (q->RVPos + 1 >= page.itemCount())
                break;
            rv::RichView *box = newBox(*h.page, h.boxStyles);
            fill(*box, q->Ques, -1);
            // RVPos is the question's last page item, so the box lands right after it. Going from
            // the last question back means earlier RVPos values are still right.
            placeBox(*h.page, q->RVPos + 1, box);
        }
        return true;
    });
    h.page->format();
    h.page->setReadOnly(true);
}

// ---------------------------------------------------------------------------------------
// Score placeholders

namespace {

bool insertPictureFile(rv::Document &d, const QString &name, rv::FloatSide side, const QString &fileName)
{
    // Paths are resolved against the program folder. A missing or unreadable file inserts nothing
    // and gives false, which every caller here ignores.
    const QString file = base::programPath(fileName);
    if (!QFileInfo::exists(file))
        return false;
    const QImage image(file);
    if (image.isNull())
        return false;
    d.insertPicture(name, image, rv::VAlign::AbsMiddle, side);
    return true;
}

} // namespace

void PaperResults::InsertGradeImages(rv::RichView &edit)
{
    edit.setReadOnly(false);
    rv::Document &d = edit.document();
    // All placeholders are put at the very start of the page, each one blank.
    d.caretToStart();
    const QString blank = QStringLiteral("pic/13.png");
    // Three blank pictures float left and three float right. ShowScoreDigits later finds the
    // right-floating ones by name and swaps in the digits.
    for (const char *n : {"bitL1", "bitL2", "bitL3"})
        insertPictureFile(d, QString::fromLatin1(n), rv::FloatSide::Left, blank);
    for (const char *n : {"bit1", "bit2"})
        insertPictureFile(d, QString::fromLatin1(n), rv::FloatSide::Right, blank);
    // This is the current item after bit2 goes in. Its laid-out rectangle is where the digits sit,
    // and the unit's line is searched from there.
    const int noted = d.currentItemNo();
    insertPictureFile(d, QStringLiteral("bit3"), rv::FloatSide::Right, blank);
    // The unit "分" goes into the first line at least 60 pixels lower that clears the
    // digits, so it sits under them at the right edge rather than beside them.
    const rv::Layout &layout = edit.layout();
    if (const QRect digits = layout.itemRect(noted); !digits.isNull()) {
        // Example: a rectangle with top 10 and bottom 40 gives from = max(70, 41) = 70, so the
        // first line starting at y 70 or lower that has fragments is used.
        const int from = std::max(digits.top() + 60, digits.bottom() + 1);
        for (const rv::Line &line : layout.lines())
            if (line.top >= from && line.fragmentCount > 0) {
                // The caret goes before that line's first item, so bit4 is inserted there. When no
                // such line exists, bit4 simply follows bit3.
                d.setCaretBefore(layout.fragments()[size_t(line.firstFragment)].item);
                break;
            }
    }
    insertPictureFile(d, QStringLiteral("bit4"), rv::FloatSide::Right, QStringLiteral("pic/12.png"));
    edit.format();
    edit.setReadOnly(true);
}

// ---------------------------------------------------------------------------------------
// The transcript table of comprehensive and ability tests with the self-assessed subjective
// score, and the score digits of a basic test.

namespace {

const QString Ungraded = QStringLiteral("未评分");

std::optional<double> readNumber(const QString &text)
{
    bool ok = false;
    // The C locale means only a dot works as the decimal mark: "12.5" reads, "12,5" fails.
    // Surrounding spaces are trimmed first.
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    // Infinities and NaN count as unreadable, like text that is not a number.
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// The first eleven items of the page hold the transcript when there is one.
template <class F> void forEachTranscript(rv::RichView &edit, F &&f)
{
    rv::Document &doc = edit.document();
    // Every 4×3 table among items 0 to 10 is passed on, so more than one table in that range would
    // each be filled.
    for (int i = 0; i <= 10 && i < doc.itemCount(); ++i)
        if (rv::TableItem *t = doc.itemTable(i); t && t->rowCount() == 4 && t->colCount() == 3)
            f(*t);
}

// A value into a cell in the cell's own style: the table was built with the styles of a new
// attempt or of a review, and the fills keep them.
void fillCell(rv::TableItem &t, int row, int col, const QString &text)
{
    const rv::Document &cell = t.cell(row, col).doc();
    // For an empty cell, text style 0 and paragraph style 1 are used.
    const int style = cell.isEmpty() ? 0 : cell.item(0).styleNo;
    const int para = cell.isEmpty() ? 1 : cell.item(0).paraNo;
    t.setCellText(row, col, text, style, para);
}

// Only the self-assessed score cell can be edited; it opens empty, its text centred.
void armSelfScoreCell(rv::TableItem &t, rv::RichView &edit)
{
    t.onCellEditing = [&edit](rv::TableItem &table, int row, int col, bool &allow) {
        // Only row 2, column 2 (the subjective score) can be edited; every other cell refuses. The
        // edit captures the view by reference, so the view must outlive the table's callback.
        allow = row == 2 && col == 2;
        if (!allow)
            return;
        rv::TableCell &cell = table.cell(row, col);
        cell.vAlign = Qt::AlignVCenter;
        if (!cell.doc().isEmpty())
            cell.doc().setItemText(0, QString());
        // The view is made writable only for the edit; the end-edit handlers set it back to
        // read-only.
        edit.document().markChanged();
        edit.setReadOnly(false);
    };
}

} // namespace

std::optional<double> EvaluateSelfScore(const QString &pointsCell, const QString &typed, bool wholeNumbers)
{
    const std::optional<double> a = readNumber(pointsCell);
    std::optional<double> b = readNumber(typed);
    // With whole numbers required, a fraction is rejected: "15.5" becomes no score at all, not 15.
    if (b && wholeNumbers && *b != std::floor(*b))
        b.reset();
    // The typed score must be readable and lie between 0 and the points in the cell. With points
    // "20", "20" is accepted and "25" or "-1" give nullopt.
    if (!a || !b || *b < 0 || *b > *a)
        return std::nullopt;
    return *b;
}

TScoreDigits ScoreDigitPictures(int score)
{
    // Four or more digits have no picture; the highest three-digit score stands in.
    score = std::clamp(score, 0, 999);
    const int units = score % 10;
    const int tens = score / 10 % 10;
    const int hundreds = score / 100;
    auto pic = [](int d) { return QStringLiteral("pic/%1.png").arg(d); };
    const QString blank = QStringLiteral("pic/13.png");
    return {hundreds > 0 ? pic(hundreds) : blank, tens > 0 || hundreds > 0 ? pic(tens) : blank, pic(units)};
}

void PaperResults::InsertTranscriptTable(rv::RichView &edit, bool flag)
{
    edit.setReadOnly(false);
    rv::Document &doc = edit.document();
    doc.setCurrentTextStyle(0);
    // The table is inserted at the caret; when the insert fails, the view is left writable and
    // unformatted.
    rv::TableItem *t = doc.insertTable(4, 3);
    if (!t)
        return;
    t->name = QStringLiteral("3x3 table");
    t->borderWidth = 1;
    t->cellBorderWidth = 1;
    t->borderColor = Qt::black;
    t->cellBorderColor = Qt::black;
    t->rowSelection = false;
    t->bestWidth = 300;
    t->cell(2, 0).bestHeight = 20;
    // Row 0 is the heading. Rows 1 to 3 are objective, subjective and total, with the point and
    // score columns empty until a fill.
    const QString texts[4][3] = {{QStringLiteral("评分"), QStringLiteral("分值"), QStringLiteral("得分")},
        {QStringLiteral("客观题"), {}, {}}, {QStringLiteral("主观题"), {}, {}}, {QStringLiteral("总  计"), {}, {}}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) {
            int ts = 0;
            int ps = 1;
            // Heading cells, the objective and subjective score cells and, without the flag, the
            // total row each get their own text and paragraph styles; the rest use 0 and 1.
            if (r == 0)
                ts = 10;
            else if (c == 2 && r < 3)
                ts = 5;
            else if (r == 3 && !flag)
                ts = c == 2 ? 11 : 12, ps = c == 2 ? 5 : 4;
            t->setCellText(r, c, texts[r][c], ts, ps);
            // The heading row and the label column are filled white.
            if (r == 0 || c == 0)
                t->cell(r, c).color = Qt::white;
            rv::CellBorders b;
            if (r == 0)
                b = {false, false, c != 2, false};
            else if (c < 2)
                b = {false, true, true, false};
            else
                b = {false, true, false, false};
            t->cell(r, c).visibleBorders = b;
        }
    // The paragraph style is applied after the table is in place, so it is the table item's
    // paragraph that gets psTable.
    doc.applyParaStyle(psTable);
    edit.format();
}

void PaperResults::FillTranscriptOld(rv::RichView &edit, bool points)
{
    edit.setReadOnly(false);
    forEachTranscript(edit, [&](rv::TableItem &t) {
        // With points, only the points column is filled, with total points as objective plus
        // subjective; no edit callbacks are set here.
        if (points) {
            fillCell(t, 1, 1, number(h.scores->FPaperKGPoint));
            fillCell(t, 2, 1, number(h.scores->FPaperZGPoint));
            fillCell(t, 3, 1, number(h.scores->FPaperKGPoint + h.scores->FPaperZGPoint));
            return;
        }
        armSelfScoreCell(t, edit);
        t.onCellEndEdit = [this, &edit](rv::TableItem &table, int, int) {
            const std::optional<double> b = EvaluateSelfScore(table.cellText(2, 1), table.cellText(2, 2), false);
            // An invalid entry stores 0 and shows "未评分". The total is then FPoint plus the stored
            // value, so a rejected score adds nothing.
            h.scores->FZGPoint = b.value_or(0);
            table.setCellText(2, 2, b ? number(*b) : Ungraded, 6, 1);
            // The total row is rewritten with the same styles, whatever the flag chose when the
            // table was built.
            table.setCellText(3, 0, table.cellText(3, 0), 12, 4);
            table.setCellText(3, 1, table.cellText(3, 1), 12, 4);
            table.setCellText(3, 2, number(h.scores->FPoint + h.scores->FZGPoint), 11, 5);
            edit.document().markChanged();
            edit.format();
            edit.setReadOnly(true);
            // After the new score is stored and shown, selfScored is called when set.
            if (h.selfScored)
                h.selfScored();
        };
        fillCell(t, 1, 2, number(h.scores->FPoint));
        // A stored subjective score of 0 shows as "未评分", so a real zero cannot be told from no
        // score here.
        fillCell(t, 2, 2, h.scores->FZGPoint != 0 ? number(h.scores->FZGPoint) : Ungraded);
        fillCell(t, 3, 2, number(h.scores->FPoint + h.scores->FZGPoint));
    });
    edit.document().markChanged();
    edit.format();
    edit.setReadOnly(true);
}

void PaperResults::FillTranscriptNew(rv::RichView &edit, bool points)
{
    if (!h.attempt)
        return;
    TTestStru &info = h.attempt->testInfo;
    edit.setReadOnly(false);
    forEachTranscript(edit, [&](rv::TableItem &t) {
        if (points) {
            fillCell(t, 1, 1, number(info.KGPoint));
            fillCell(t, 2, 1, number(info.ZGPoint));
            fillCell(t, 3, 1, number(info.Point));
            // In the points mode any edit callbacks from an earlier score fill are removed, so the
            // points table cannot be edited.
            t.onCellEditing = nullptr;
            t.onCellEndEdit = nullptr;
            return;
        }
        armSelfScoreCell(t, edit);
        t.onCellEndEdit = [this, &edit](rv::TableItem &table, int, int) {
            // The attempt is checked again at end of edit, since the callback can run after the
            // attempt has gone.
            if (!h.attempt)
                return;
            TTestStru &ti = h.attempt->testInfo;
            // Scores are taken in whole numbers only here, unlike the first-format table.
            const std::optional<double> b = EvaluateSelfScore(table.cellText(2, 1), table.cellText(2, 2), true);
            ti.ZGScores = float(b.value_or(0));
            table.setCellText(2, 2, b ? number(*b) : Ungraded, 6, 1);
            table.setCellText(3, 0, table.cellText(3, 0), 12, 4);
            table.setCellText(3, 1, table.cellText(3, 1), 12, 4);
            table.setCellText(3, 2, number(ti.KGScores + ti.ZGScores), 11, 5);
            edit.document().markChanged();
            edit.format();
            edit.setReadOnly(true);
            if (h.selfScored)
                h.selfScored();
        };
        fillCell(t, 1, 2, number(info.KGScores));
        // Whether "未评分" shows depends on the first-format FZGPoint field, while the shown value
        // comes from the attempt's ZGScores.
        fillCell(t, 2, 2, h.scores->FZGPoint != 0 ? number(info.ZGScores) : Ungraded);
        fillCell(t, 3, 2, number(info.KGScores + info.ZGScores));
    });
    edit.document().markChanged();
    edit.format();
    edit.setReadOnly(true);
}

void PaperResults::ShowScoreDigits(rv::RichView &edit, int score)
{
    edit.setReadOnly(false);
    rv::Document &doc = edit.document();
    doc.caretToStart();
    const TScoreDigits digits = ScoreDigitPictures(score);
    auto load = [](const QString &relative) {
        const QString file = base::programPath(relative);
        QImage image;
        if (QFileInfo::exists(file))
            image.load(file);
        // A missing digit shows blank rather than stopping the page.
        if (image.isNull()) {
            // A missing digit picture becomes a 48×64 transparent image.
            image = QImage(48, 64, QImage::Format_ARGB32);
            image.fill(Qt::transparent);
        }
        return image;
    };
    // Only items 0 to 10 are searched, from the last one back; only pictures named bit1 to bit4
    // change.
    for (int i = std::min(10, doc.itemCount() - 1); i >= 0; --i) {
        if (doc.itemKind(i) != rv::ItemKind::Picture)
            continue;
        const QString name = doc.itemName(i);
        QString pic;
        // bit1 gets the units, bit2 the tens and bit3 the hundreds. bit4 is always swapped for the
        // unit picture 11, replacing the 12 that InsertGradeImages put there.
        if (name == QLatin1String("bit1"))
            pic = digits.units;
        else if (name == QLatin1String("bit2"))
            pic = digits.tens;
        else if (name == QLatin1String("bit3"))
            pic = digits.hundreds;
        else if (name == QLatin1String("bit4"))
            pic = QStringLiteral("pic/11.png");
        else
            continue;
        doc.setPicture(i, load(pic));
        // Each swapped picture is set to float right again after its image changes.
        doc.setPictureFloat(i, rv::FloatSide::Right);
    }
    edit.format();
    edit.scrollToTop();
    doc.setCaret(5, 0);
    edit.setReadOnly(true);
}
