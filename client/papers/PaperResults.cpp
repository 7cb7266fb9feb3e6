// Result boxes: after a commit, and in reviews, every question gets a read-only box under it
// with the points obtained, the student's and the reference answer, the knowledge points and
// the explanation. Questions are handled from the last to the first, so inserting a box never
// moves the items of a question still to be handled.
#include "client/papers/PaperResults.h"

#include "client/papermodel/PaperXml.h"
#include "client/papermodel/TestQuestionBase.h"
#include "client/papers/PageStyles.h"
#include "client/papers/PaperRenderer.h"
#include "client/papers/PreviewBaseFrm.h"
#include "platform/base/ProgramDir.h"
#include "platform/richview/Document.h"
#include "platform/richview/RichView.h"

#include <QFileInfo>
#include <QImage>

namespace {

constexpr int rbNormal = 0;
constexpr int rbError = 4;
constexpr int rbStd = 5;
constexpr int rbAnalysis = 7;
constexpr int rbRight = 8;
constexpr int rbKnowledge = 9;
constexpr int rbBox = 0;
constexpr int rbInfo = 2;

const QColor SeparatorColor(128, 128, 128); // 8421504

QString number(double v)
{
    return QString::number(v, 'g', 15);
}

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
    if (!entry || !entry.child(kind))
        return;
    rv::Document &d = box.document();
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
    QHash<QString, QString> byKey;
    explicit MatchItems(const QString &spare)
    {
        for (const QString &entry : spare.split(QLatin1Char('='), Qt::SkipEmptyParts)) {
            const qsizetype dash = entry.indexOf(QLatin1Char('-'));
            if (dash > 0)
                byKey.insert(entry.left(dash).toLower(), entry.mid(dash + 1));
        }
    }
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
        if (out.endsWith(QLatin1Char(',')))
            out.chop(1);
        return out;
    }
};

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
rv::RichView *newBox(rv::RichView &page, const rv::StyleSheetPtr &styles, QObject *owner)
{
    auto *box = new rv::RichView(&page);
    Q_UNUSED(owner);
    box->setObjectName(QStringLiteral("ResultBox"));
    box->setStyles(styles);
    box->setMargins(20, 20, 20, 20);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setFocusPolicy(Qt::NoFocus);
    const int width
        = page.width() - 2 * page.leftMargin() - page.rightMargin() - page.styles()->paraStyle(psParagraph).leftIndent;
    box->resize(std::max(width, 100), 30);
    box->setReadOnly(false);
    return box;
}

void finishBox(rv::RichView &box)
{
    box.format();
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
    doc.setCaretBefore(at);
    doc.applyParaStyle(psParagraph);
    const int i = doc.insertControl(QStringLiteral("ResultBox"), box, rv::VAlign::AbsMiddle);
    if (doc.validItem(i)) {
        doc.itemRef(i).paraStart = rv::ParaStart::Paragraph;
        doc.markChanged();
    }
}

} // namespace

void PaperResults::InsertOldResults(const QString &)
{
    pugi::xml_document xml;
    const bool parsed = bool(xml.load_buffer(w.XmlCswMemery.constData(), size_t(w.XmlCswMemery.size())));
    auto appendBlock = [&](rv::RichView &box, const QString &id, const char *kind) {
        if (!parsed)
            return;
        pugi::xml_node entry;
        for (pugi::xml_node c : xml.document_element().children())
            if (c.type() == pugi::node_element && XmlAttr(c, "id") == id) {
                entry = c;
                break;
            }
        appendAnswerBlock(box, entry, kind,
            [&](const pugi::xml_node &e) { w.renderer().RenderContentNode(box, *w.rvs2, w.FolderName, e); });
    };

    BuildPageGuarded(*w.rvePreview, QStringLiteral("InsertOldResults"), [&](QString &) {
        w.rvePreview->setReadOnly(false);
        rv::Document &page = w.rvePreview->document();
        const int n = std::min(int(w.typeList.size()), int(w.testEnd.size()));
        for (int k = n - 1; k >= 0; --k) {
            const QString id = w.typeList[k].section(QLatin1Char('-'), 1);
            const std::optional<qint32> idNo = ParsePaperInteger(id);
            if (!idNo || *idNo < 1 || *idNo > w.FScores->StdAnswer.qPAnswer.size())
                continue;
            const TQestionAnswerStru &std = w.FScores->StdAnswer.qPAnswer[*idNo - 1];
            const int sep = page.findTag(QString::number(*idNo), w.testEnd[k].toInt() + 1);
            if (sep < 0)
                continue; // no separator after the question: no place for a box
            rv::RichView *box = newBox(*w.rvePreview, w.rvs2, &w);
            rv::Document &d = box->document();
            d.applyParaStyle(rbBox);
            const QString qid = QString::number(*idNo);
            const TQestionAnswerStru *stdQ = nullptr;
            const TQestionAnswerStru *user = nullptr;
            for (const TQestionAnswerStru &s : w.FScores->StdAnswer.qPAnswer)
                if (s.qid == qid && !stdQ)
                    stdQ = &s;
            for (const TQestionAnswerStru &u : w.FScores->UserAnswer.qPAnswer)
                if (u.qid == qid)
                    user = &u;
            if (std.qzkg == ZkgObjective) {
                QString reference = joinAnswers(stdQ);
                QString student = joinAnswers(user);
                const double full = stdQ ? stdQ->qpoint : 0;
                const double got = user ? user->qpoint : 0;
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
                text(d, QStringLiteral("    【用户答案】："), reference != student ? rbError : rbRight);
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
                d.insertBreak(1, SeparatorColor, rv::LineStyle::Dotted);
                d.caretToEnd();
                d.setCurrentTextStyle(rbStd);
                d.insertLineBreak();
                text(d, QStringLiteral("【参考答案】："), rbStd);
                if (!reference.isEmpty())
                    text(d, reference, rbNormal);
            } else if (std.qzkg == ZkgSubjective) {
                appendBlock(*box, qid, "answer");
            }
            for (const TQestionAnswerStru &s : w.FScores->StdAnswer.qPAnswer) {
                if (s.qid != qid || s.qKnowledge.isEmpty())
                    continue;
                QStringList titles;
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
                break;
            }
            appendBlock(*box, qid, "analysis");
            finishBox(*box);
            placeBox(*w.rvePreview, sep, box);
        }
        return true;
    });
    w.rvePreview->format();
    w.rvePreview->setReadOnly(true);
}

void PaperResults::InsertNewResults(const QString &)
{
    if (!w.FTestObj)
        return;
    pugi::xml_document xml;
    const bool parsed = bool(xml.load_buffer(w.XmlCswMemery.constData(), size_t(w.XmlCswMemery.size())));
    // The reference or explanation block of a question (parent -1) or a composite's child.
    auto appendBlock = [&](rv::RichView &box, const TQues &q, int parent, const char *kind) {
        if (!parsed)
            return;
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
            entry = child;
        }
        appendAnswerBlock(box, entry, kind,
            [&](const pugi::xml_node &e) { w.renderer().RenderContentNode(box, *w.rvs2, w.FolderName, e); });
    };
    auto fill = [&](rv::RichView &box, const TQues &q, int parent) {
        rv::Document &d = box.document();
        d.applyParaStyle(rbBox);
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
        user.replace(QLatin1Char(','), QStringLiteral(",  "));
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
            reference.remove(QStringLiteral("答案：")).remove(QStringLiteral("答案:"));
            reference.replace(QLatin1Char(','), QStringLiteral(",  "));
            reference = reference.trimmed();
            if (!reference.isEmpty())
                text(d, reference, rbNormal);
        }
        QStringList titles;
        for (const TKnowledge &k : q.Knowledge)
            titles << k.KnowledgeTitle;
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

    BuildPageGuarded(*w.rvePreview, QStringLiteral("InsertNewResults"), [&](QString &) {
        w.rvePreview->setReadOnly(false);
        rv::Document &page = w.rvePreview->document();
        const auto &objs = w.FTestObj->quesObjs;
        for (int i = int(objs.size()) - 1; i >= 0; --i) {
            const TTestQuestionBase *q = objs[i].get();
            if (!q)
                continue;
            if (q->Ques.QType == qtCompre) {
                bool stop = false;
                for (int c = int(q->Child.size()) - 1; c >= 0; --c) {
                    const TTestQuestionBase *child = q->Child[c].get();
                    if (!child)
                        continue;
                    if (w.has(PaperFeature::ShowErrorQues)
                        && ((!w.ErrorChildQesNo.isEmpty() && !w.ErrorChildQesNo.contains(child->Ques.id))
                            || child->Ques.ZKG == ZkgSubjective))
                        continue;
                    if (child->RVPos + 1 >= page.itemCount()) {
                        stop = true;
                        break;
                    }
                    rv::RichView *box = newBox(*w.rvePreview, w.rvs2, &w);
                    fill(*box, child->Ques, q->Ques.id);
                    placeBox(*w.rvePreview, child->RVPos + 1, box);
                }
                if (stop)
                    continue;
                continue;
            }
            if (q->RVPos + 1 >= page.itemCount())
                break;
            rv::RichView *box = newBox(*w.rvePreview, w.rvs2, &w);
            fill(*box, q->Ques, -1);
            placeBox(*w.rvePreview, q->RVPos + 1, box);
        }
        return true;
    });
    w.rvePreview->format();
    w.rvePreview->setReadOnly(true);
}

// ---------------------------------------------------------------------------------------
// Score placeholders

namespace {

bool insertPictureFile(rv::Document &d, const QString &name, rv::FloatSide side, const QString &fileName)
{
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
    d.caretToStart();
    const QString blank = QStringLiteral("pic/13.png");
    for (const char *n : {"bitL1", "bitL2", "bitL3"})
        insertPictureFile(d, QString::fromLatin1(n), rv::FloatSide::Left, blank);
    for (const char *n : {"bit1", "bit2"})
        insertPictureFile(d, QString::fromLatin1(n), rv::FloatSide::Right, blank);
    const int noted = d.currentItemNo();
    insertPictureFile(d, QStringLiteral("bit3"), rv::FloatSide::Right, blank);
    // The unit "分" goes into the first line at least 60 pixels lower that clears the
    // digits, so it sits under them at the right edge rather than beside them.
    const rv::Layout &layout = edit.layout();
    if (const QRect digits = layout.itemRect(noted); !digits.isNull()) {
        const int from = std::max(digits.top() + 60, digits.bottom() + 1);
        for (const rv::Line &line : layout.lines())
            if (line.top >= from && line.fragmentCount > 0) {
                d.setCaretBefore(layout.fragments()[size_t(line.firstFragment)].item);
                break;
            }
    }
    insertPictureFile(d, QStringLiteral("bit4"), rv::FloatSide::Right, QStringLiteral("pic/12.png"));
    edit.format();
    edit.setReadOnly(true);
}
