// The answer controls of a paper window's page: their handlers, the first-format answer
// collection, and the values the second-format question objects take.

#include "client/papers/AnswerControls.h"

#include "client/data/Common.h"
#include "client/papermodel/DecideScores.h"
#include "client/papermodel/PaperXml.h"
#include "client/papermodel/TestBaseObj.h"
#include "client/papermodel/TestQuestionBase.h"
#include "client/papermodel/WrittenAnswer.h"
#include "client/papers/PageStyles.h"
#include "platform/base/Ansi.h"
#include "platform/richcontrols/FillBlankEdit.h"
#include "platform/richcontrols/FlashControl.h"
#include "platform/richcontrols/ImageButton.h"
#include "platform/richcontrols/MediaPlayer.h"
#include "platform/richcontrols/PictureControl.h"
#include "platform/richcontrols/SimpleGraph.h"
#include "platform/richview/RichView.h"
#include "platform/richview/TextBox.h"
#include "platform/richview/TextEditor.h"
#include "platform/win/ExceptionHook.h"

#include <QLineEdit>
#include <QScrollBar>

namespace {

// Texts of the info boxes shown by ValidateLinks and CollectGraphLinks.
const QString LinkRule = QStringLiteral("请用线连接左右椭圆上！（注意：连接两个你认为有关系的椭圆）");
const QString LinkEnds = QStringLiteral("连线两端应该与椭圆连接, 请重新连接");
const QString TipCaption = QStringLiteral("提示");

QString optionLetter(int i)
{
    return OptionLetterOf(i);
}

// Label of a line-matching node: left nodes (odd tags) are letters, right nodes numbers.
QString nodeLabel(int tag)
{
    // Tags 1, 3, 5 label as a, b, c and tags 2, 4 as 1, 2; zero or negative tags get an empty
    // label.
    if (tag <= 0)
        return {};
    if (tag % 2 == 1)
        return QString(QChar(char16_t('a' + (tag - 1) / 2)));
    return QString::number(tag / 2);
}

// The last user sub-answer of qid with the index, or nullptr.
const TAnswer *userSubAnswer(const TPapersAnswer &answers, const QString &qid, int index, bool wantStream)
{
    // Keeps overwriting found, so the last match over all records with that qid is returned; with
    // wantStream only answers carrying a stream count.
    const TAnswer *found = nullptr;
    for (const TQestionAnswerStru &q : answers.qPAnswer) {
        if (q.qid != qid)
            continue;
        for (const TAnswer &a : q.qAnswer)
            if (a.qIndex == index && (!wantStream || a.qstream))
                found = &a;
    }
    return found;
}

QString userText(const TPapersAnswer &answers, const QString &qid, int index)
{
    const TAnswer *a = userSubAnswer(answers, qid, index, false);
    return a ? a->qanswer : QString();
}

} // namespace

// ---------------------------------------------------------------------------------------
// Written-answer boxes

rv::RichView *PaperAnswers::InsertAnswerBox(rv::RichView &edit, const QString &name)
{
    // The box is a child of edit, which owns and deletes it.
    auto *box = new rv::TextBox(&edit);
    box->setObjectName(name);
    box->setStyles(h.studentAnswerStyles);
    box->setMargins(20, 10, 20, 0);
    // What the box shows is what the stored row keeps.
    box->editor()->setCapacity(kWrittenAnswerBytes, WrittenAnswerBytes);
    // Width leaves room for the margins and paragraph indent, with a floor of 100; the starting
    // height of 30 is the same floor AnswerBoxChange keeps.
    const int width
        = edit.width() - 2 * edit.leftMargin() - edit.rightMargin() - edit.styles()->paraStyle(psParagraph).leftIndent;
    box->resize(std::max(width, 100), 30);
    // The box is also the connection's context, so the connection ends with the box; each change
    // runs through win::guardEvent.
    QObject::connect(
        box, &rv::RichView::changed, box, [this, box] { win::guardEvent(box, [this, box] { AnswerBoxChange(box); }); });
    edit.document().insertControl(name, box, rv::VAlign::AbsMiddle);
    return box;
}

rv::RichView *PaperAnswers::InsertCollectedAnswerBox(rv::RichView &edit, const QString &name, ControlList &collector)
{
    rv::RichView *box = InsertAnswerBox(edit, name);
    collector.append(box);
    return box;
}

void PaperAnswers::AnswerBoxChange(rv::RichView *box)
{
    if (!box)
        return;
    box->setReadOnly(false);
    box->format();
    // The height is measured after formatting, at the box's current width.
    const int height = box->documentHeightFor(box->width());
    // The page is laid out again only when the box's height moves what follows it: a key
    // typed costs the line it changed, not the page.
    if (height > 30 && height != box->height()) {
        box->setFixedHeight(height);
        box->resize(box->width(), height);
        // The page's scroll position is saved around its relayout so the view does not jump.
        const int v = h.page->scrollPosition();
        h.page->document().markChanged();
        h.page->format();
        h.page->setScrollPosition(v);
    }
    box->setFocus();
}

// ---------------------------------------------------------------------------------------
// Buttons

void PaperAnswers::ChoiceButtonClick(QWidget *sender)
{
    if (auto *b = qobject_cast<rc::ImageButton *>(sender))
        b->stepImage(2);
}

void PaperAnswers::JudgeButtonClick(QWidget *sender)
{
    if (auto *b = qobject_cast<rc::ImageButton *>(sender))
        b->stepImage(3);
}

// ---------------------------------------------------------------------------------------
// Line matching

void PaperAnswers::GraphObjectInit(rc::SimpleGraph *, rc::GraphObject *object)
{
    // Styles each object as the graph creates it; nodes and links are told apart by dynamic type,
    // and other objects are left as they are.
    if (auto *node = dynamic_cast<rc::GraphNode *>(object)) {
        node->textAlignment = Qt::AlignCenter;
        node->margin = 2;
        node->font = rc::pageFont(QStringLiteral("微软雅黑"), 10, true);
        node->fontColor = rc::colorFromBgr(8388608);
        node->fillColor = rc::colorFromBgr(15251900);
        node->linkable = true;
        node->showCaption = true;
    } else if (auto *link = dynamic_cast<rc::GraphLink *>(object)) {
        link->endSize = 3;
        link->penColor = rc::colorFromBgr(16711680);
        link->penWidth = 2;
        link->fillColor = rc::colorFromBgr(32768);
    }
}

void PaperAnswers::ValidateLinks(rc::SimpleGraph *graph)
{
    if (!graph)
        return;
    // The graph counts as crowded when any node has two or more links.
    bool crowded = false;
    for (rc::GraphNode *n : graph->nodes())
        if (graph->linkCount(n) >= 2)
            crowded = true;
    // Scans from the highest index. When crowded, or when a link lacks an end, that one link is
    // deleted, the rule is shown and the method returns, so at most one link goes per call.
    for (int i = graph->objectCount() - 1; i >= 0; --i) {
        auto *link = dynamic_cast<rc::GraphLink *>(graph->object(i));
        if (!link)
            continue;
        if (crowded || !link->source || !link->target) {
            ShowInfoBox(h.owner, LinkRule, TipCaption);
            graph->deleteObject(link);
            return;
        }
    }
}

void PaperAnswers::AddLinkClick(rc::SimpleGraph *graph)
{
    if (!graph)
        return;
    // Checking before entering link mode removes a bad link left by the previous insert.
    ValidateLinks(graph);
    graph->setCommandMode(rc::SimpleGraph::cmInsertLink);
}

void PaperAnswers::N1Click(rc::SimpleGraph *graph)
{
    if (graph)
        graph->deleteSelected();
}

void PaperAnswers::CollectGraphLinks(rc::SimpleGraph &graph, int id)
{
    for (int i = 0; i < graph.objectCount(); ++i) {
        auto *link = dynamic_cast<rc::GraphLink *>(graph.object(i));
        if (!link || !link->source || !link->target)
            continue;
        // Left nodes have odd tags and right nodes even ones; the swap puts the left end in a
        // whichever way the link was drawn. Example: a link from tag 4 to tag 3 gives a = 3, b =
        // 4.
        int a = link->source->tag;
        int b = link->target->tag;
        if (a % 2 == 0)
            std::swap(a, b);
        // A link must join a left node to a right one; anything else cannot be an answer.
        if (a <= 0 || b <= 0 || a % 2 != 1 || b % 2 != 0) {
            // A bad link blocks the commit until SyncOldUserAnswers sets allowCommit again at the
            // next attempt; the other links are still collected.
            h.allowCommit = false;
            ShowInfoBox(h.owner, LinkEnds, TipCaption);
            continue;
        }
        const QString la = nodeLabel(a);
        // The sub-answer index is the letter's place in the alphabet ('a' is 97, minus 96 gives
        // 1). Continuing the example: label b, so answer "b2" is stored at index 2.
        h.scores->GetUserAnswerFromPaper(QString::number(id), la.at(0).unicode() - 96, la + nodeLabel(b));
    }
}

void PaperAnswers::RestoreGraphLinks(rc::SimpleGraph &graph, const QStringList &pairs)
{
    for (const QString &raw : pairs) {
        // A pair reads in either order, "b2" or "2b"; the letter ends up in c1 and the digit in
        // c2. Only the first two characters are read.
        const QString pair = raw.trimmed();
        if (pair.size() < 2)
            continue;
        QChar c1 = pair.at(0);
        QChar c2 = pair.at(1);
        if (c2 >= QLatin1Char('a') && c2 <= QLatin1Char('z'))
            std::swap(c1, c2);
        if (!c2.isDigit() || c1 < QLatin1Char('a') || c1 > QLatin1Char('z'))
            continue;
        // Inverts nodeLabel: for "b2", 2 × 98 − 193 = 3 and 2 × 2 = 4, the tags the pair was
        // collected from.
        rc::GraphNode *source = graph.findNodeByTag(2 * c1.unicode() - 193);
        rc::GraphNode *target = graph.findNodeByTag(2 * c2.digitValue());
        if (source && target) {
            // Link mode is set before each insertLink; a pair whose nodes are not found draws
            // nothing.
            graph.setCommandMode(rc::SimpleGraph::cmInsertLink);
            graph.insertLink(source, target);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Sound and flash

void PaperAnswers::StopOtherFlash(rc::FlashControl *keep)
{
    const rv::Document &doc = h.page->document();
    // Every flash control named FlashName is stopped. Those other than keep are also reloaded
    // through blank.swf with their own movie and stopped again; a null keep treats all of them
    // that way.
    for (QWidget *w : doc.controlsBetween(0, doc.itemCount() - 1)) {
        auto *flash = qobject_cast<rc::FlashControl *>(w);
        if (!flash || flash->objectName() != FlashName)
            continue;
        const QString movie = flash->movie();
        flash->stopPlay();
        if (flash != keep) {
            flash->setMovie(QStringLiteral("blank.swf"));
            flash->setMovie(movie);
            flash->stopPlay();
        }
    }
}

void PaperAnswers::ImgSoundClick(QWidget *sender)
{
    auto *picture = qobject_cast<rc::PictureControl *>(sender);
    if (!picture)
        return;
    // Flash is stopped before the sound, and the files are waited for; the picture's help keyword
    // is what PlayMediaFile is given.
    StopOtherFlash(nullptr);
    h.waitForFiles();
    PlayMediaFile(*h.player, picture->helpKeyword());
}

void PaperAnswers::FlashClick(QWidget *sender)
{
    auto *flash = qobject_cast<rc::FlashControl *>(sender);
    if (!flash)
        return;
    // A playing sound is paused and rewound before the flash starts, so it does not play over the
    // flash.
    if (h.player->isOpen() && h.player->mode() == rc::IMediaPlayer::Mode::Playing) {
        h.player->pause();
        h.player->setPosition(0);
    }
    StopOtherFlash(flash);
    flash->play();
    h.page->setFocus();
}

// ---------------------------------------------------------------------------------------
// Locking, completeness, selection

void PaperAnswers::LockAnswerControls(rv::RichView &edit)
{
    const rv::Document &doc = edit.document();
    // Choice buttons lose their click handler; fill-blanks, judge buttons and graphs are disabled;
    // any other RichView control becomes read-only. The name checks come before the RichView cast.
    for (QWidget *w : doc.controlsBetween(0, doc.itemCount() - 1)) {
        const QString name = w->objectName();
        if (name == ChoiseName) {
            if (auto *b = qobject_cast<rc::ImageButton *>(w))
                b->setClickHandler({});
        } else if (name == FillBlankName || name == JgChoiseName || name == QLatin1String("SimGraph")) {
            w->setEnabled(false);
        } else if (auto *box = qobject_cast<rv::RichView *>(w)) {
            box->setReadOnly(true);
        }
    }
}

bool PaperAnswers::CheckAllAnswered(QString &firstId) const
{
    // Only standard answers with both a qid and a qzkg are checked; the user's record used is the
    // last one with that qid.
    for (const TQestionAnswerStru &std : h.scores->StdAnswer.qPAnswer) {
        if (std.qid.isEmpty() || std.qzkg.isEmpty())
            continue;
        const TQestionAnswerStru *user = nullptr;
        for (auto it = h.scores->UserAnswer.qPAnswer.crbegin(); it != h.scores->UserAnswer.qPAnswer.crend(); ++it)
            if (it->qid == std.qid) {
                user = &*it;
                break;
            }
        bool answered = user != nullptr;
        // For types 2 and 3 a record is not enough: one of its first qChildNum sub-answers must be
        // non-empty (type 2) or differ from the fixed marker text (type 3). Example: qChildNum 3
        // with five sub-answers checks only the first three.
        if (user && (std.qtype == 2 || std.qtype == 3)) {
            answered = false;
            const int n = std::min(int(user->qAnswer.size()), std::max(user->qChildNum, 0));
            for (int i = 0; i < n; ++i) {
                const QString &a = user->qAnswer[i].qanswer;
                if (std.qtype == 2 ? !a.isEmpty() : a != QStringLiteral("未选"))
                    answered = true;
            }
        }
        if (!answered) {
            // The first unanswered qid, in standard-answer order, is reported.
            firstId = std.qid;
            return false;
        }
    }
    return true;
}

void PaperAnswers::SelectQuestion(rv::RichView &edit, int n)
{
    // Numbers below 1 are ignored. Every Break item tagged n is selected with read-only lifted
    // just for that call, and the view scrolls to the last such item.
    if (n < 1)
        return;
    rv::Document &doc = edit.document();
    const QString tag = QString::number(n);
    int last = -1;
    for (int i = 0; i < doc.itemCount(); ++i) {
        if (doc.itemKind(i) != rv::ItemKind::Break || doc.itemTag(i) != tag)
            continue;
        const bool readOnly = edit.isReadOnly();
        edit.setReadOnly(false);
        doc.selectItem(i);
        edit.setReadOnly(readOnly);
        last = i;
    }
    if (last >= 0)
        edit.scrollToItem(last);
}

// ---------------------------------------------------------------------------------------
// First-format answers

void PaperAnswers::SyncOldUserAnswers(bool review)
{
    // Reset at each attempt; CollectGraphLinks clears it when a link joins the wrong ends.
    h.allowCommit = true;
    // Every commit attempt collects afresh: an option switched off, a box emptied or a link
    // removed since the last attempt must not stay answered.
    if (!review)
        h.scores->UserAnswer.clear();
    // Only indices present in all three lists are synced, walked from the last question to the
    // first.
    const int n = std::min({int(h.typeList.size()), int(h.testBegin.size()), int(h.testEnd.size())});
    for (int k = n - 1; k >= 0; --k)
        syncQuestion(k, review);
}

void PaperAnswers::syncQuestion(int k, bool review)
{
    // Entries read as type-id: "2-15" gives type 2 and qid "15". Entries with too few parts or
    // unparsable numbers are skipped.
    const QStringList parts = h.typeList[k].split(QLatin1Char('-'));
    if (parts.size() < 2)
        return;
    const std::optional<qint32> type = ParsePaperInteger(parts[0]);
    const std::optional<qint32> id = ParsePaperInteger(parts[1]);
    if (!type || !id)
        return;
    const QString qid = QString::number(*id);
    QString zkg;
    // The first standard answer with this qid decides subjective or objective; if there is none,
    // zkg stays empty and the question is skipped.
    for (const TQestionAnswerStru &s : h.scores->StdAnswer.qPAnswer)
        if (s.qid == qid) {
            zkg = s.qzkg;
            break;
        }
    const rv::Document &doc = h.page->document();
    // The controls lie after testBegin, up to testEnd inclusive; a reversed range gives none.
    const int first = h.testBegin[k].toInt() + 1;
    const int last = h.testEnd[k].toInt();
    const std::vector<QWidget *> controls = first <= last ? doc.controlsBetween(first, last) : std::vector<QWidget *>();
    TDecideScores &scores = *h.scores;

    if (zkg == ZkgSubjective) {
        // Subjective boxes are handled only for types 0 to 6 and 8.
        if (!((*type >= 0 && *type <= 6) || *type == 8))
            return;
        int i = 0;
        for (QWidget *w : controls) {
            auto *box = qobject_cast<rv::RichView *>(w);
            if (!box)
                continue;
            ++i;
            if (review) {
                // Review restores each box, by its 1-based position, from the stored stream
                // decoded from GB18030. It keeps a height of at least 30 and lays out the page
                // again.
                const TAnswer *a = userSubAnswer(scores.UserAnswer, qid, i, true);
                if (!a)
                    continue;
                box->setReadOnly(false);
                box->document().clear();
                box->document().appendPlainText(base::fromGb18030(*a->qstream), 0, 0, true);
                box->format();
                const int height = std::max(box->documentHeight(), 30);
                box->setFixedHeight(height);
                box->resize(box->width(), height);
                box->scrollToTop();
                h.page->document().markChanged();
                h.page->format();
            } else {
                const rv::Document &bd = box->document();
                bool hasText = false;
                // Same test as hasTypedText: a box holding only styled text is not collected.
                for (int j = 0; j < bd.itemCount() && !hasText; ++j)
                    hasText = bd.itemKind(j) == rv::ItemKind::Text && bd.itemStyle(j) == 0 && !bd.itemText(j).isEmpty();
                if (hasText)
                    // Every character the student typed is kept; answers stored in GBK read the same.
                    scores.GetUserAnswer2FromPaper(
                        qid, 1, std::make_shared<QByteArray>(base::toGb18030(bd.plainText())));
            }
        }
        return;
    }
    if (zkg != ZkgObjective)
        return;

    switch (*type) {
    case 1:
    case 8: {
        // Groups of options per sub-question; a paper whose id is no position among the
        // standard answers has no groups to go by and is left alone.
        if (*id < 1 || *id > scores.StdAnswer.qPAnswer.size())
            return;
        // The question id is taken as the 1-based position in StdAnswer.qPAnswer.
        const TQestionAnswerStru &std = scores.StdAnswer.qPAnswer[*id - 1];
        // g is the first group's option count; below 2, all buttons form one group under index 1.
        const int g = std.qAnswer.isEmpty() ? 0 : std.qAnswer[0].qOptNum;
        int i = 0;
        int group = 1;
        int count = g;
        QString letters;
        for (QWidget *w : controls) {
            auto *b = qobject_cast<rc::ImageButton *>(w);
            if (!b || b->objectName() != ChoiseName)
                continue;
            ++i;
            // Example with option counts 4 then 3: buttons 1 to 4 are group 1; the fifth starts
            // group 2 at option 1 and clears the letters gathered so far.
            if (g >= 2 && i > count) {
                ++group;
                // Buttons past the last group belong to no sub-question.
                if (group > std.qAnswer.size())
                    break;
                count = std.qAnswer[group - 1].qOptNum;
                letters.clear();
                i = 1;
            }
            const int index = g >= 2 ? group : 1;
            if (review) {
                // Review turns on each button whose letter appears in the stored sub-answer.
                if (userText(scores.UserAnswer, qid, index).contains(optionLetter(i)))
                    b->setImageIndex(1);
            } else if (b->isOn()) {
                // Letters accumulate within the group and are passed after each button that is on,
                // so the group's last call carries all its chosen letters.
                letters += optionLetter(i);
                scores.GetUserAnswerFromPaper(qid, index, letters);
            }
        }
        break;
    }
    case 2: {
        int n = 0;
        for (QWidget *w : controls) {
            auto *e = qobject_cast<rc::FillBlankEdit *>(w);
            if (!e || e->objectName() != FillBlankName)
                continue;
            ++n;
            if (review) {
                const QString a = userText(scores.UserAnswer, qid, n);
                if (!a.isEmpty())
                    e->setText(a);
            } else {
                // Collection records every blank, trimmed and even when empty; review fills only
                // blanks that have a stored answer.
                scores.GetUserAnswerFromPaper(qid, n, e->text().trimmed());
            }
        }
        break;
    }
    case 3: {
        int n = 0;
        for (QWidget *w : controls) {
            auto *b = qobject_cast<rc::ImageButton *>(w);
            if (!b || b->objectName() != JgChoiseName)
                continue;
            ++n;
            if (review) {
                const QString a = userText(scores.UserAnswer, qid, n);
                if (!a.isEmpty())
                    b->setImageIndex(rc::judgeIndexOfText(a));
            } else {
                // The button's image index and the stored text are converted both ways by
                // judgeStateText and judgeIndexOfText.
                scores.GetUserAnswerFromPaper(qid, n, rc::judgeStateText(b->imageIndex()));
            }
        }
        break;
    }
    case 4:
        for (QWidget *w : controls) {
            auto *graph = qobject_cast<rc::SimpleGraph *>(w);
            if (!graph)
                continue;
            if (review) {
                // Review gathers every sub-answer of this qid as a pair and redraws them;
                // collection reads the links back from the graph.
                QStringList pairs;
                for (const TQestionAnswerStru &q : scores.UserAnswer.qPAnswer)
                    if (q.qid == qid)
                        for (const TAnswer &a : q.qAnswer)
                            pairs << a.qanswer;
                RestoreGraphLinks(*graph, pairs);
            } else {
                CollectGraphLinks(*graph, *id);
            }
        }
        break;
    default:
        break;
    }
}

// --- second-format answers ---------------------------------------------------------------

namespace {

// Only text of the normal style is the student's: a box holding nothing else is unanswered.
bool hasTypedText(const rv::Document &doc)
{
    for (int i = 0; i < doc.itemCount(); ++i) {
        if (doc.itemKind(i) == rv::ItemKind::Text && doc.itemStyle(i) == 0 && !doc.itemText(i).isEmpty())
            return true;
    }
    return false;
}

// A null control gives a default value. QLineEdit is tested before RichView, and a control counts
// as a button when it has an imageIndex property.
TAnswerValue readControl(QWidget *w)
{
    TAnswerValue v;
    if (!w)
        return v;
    if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        v.kind = TAnswerValue::Text;
        v.text = edit->text();
    } else if (auto *box = qobject_cast<rv::RichView *>(w)) {
        v.kind = TAnswerValue::Written;
        v.typed = hasTypedText(box->document());
        // Written text is kept only when the student typed some.
        if (v.typed)
            v.text = box->document().plainText();
    } else if (const QVariant index = w->property("imageIndex"); index.isValid()) {
        v.kind = TAnswerValue::Button;
        v.imageIndex = index.toInt();
    } else {
        v.kind = TAnswerValue::Other;
    }
    return v;
}

void writeControl(QWidget *w, const TAnswerValue &v)
{
    if (!w)
        return;
    // A value is written only into a control of its own kind; on a mismatch the control is left
    // unchanged.
    if (auto *edit = qobject_cast<QLineEdit *>(w); edit && v.kind == TAnswerValue::Text) {
        edit->setText(v.text);
    } else if (auto *box = qobject_cast<rv::RichView *>(w); box && v.kind == TAnswerValue::Written) {
        rv::Document &doc = box->document();
        doc.clear();
        doc.appendPlainText(v.text, 0, 0, false);
        box->format();
        // The box is resized to its document's height.
        box->resize(box->width(), box->documentHeight());
        box->scrollToTop();
    } else if (v.kind == TAnswerValue::Button && w->property("imageIndex").isValid()) {
        w->setProperty("imageIndex", v.imageIndex);
    }
}

} // namespace

ControlList &TAnswerControls::of(const TTestQuestionBase &q)
{
    // Keyed by the question's address; operator[] adds an empty list on first use.
    return lists[&q];
}

void TAnswerControls::Read(TTestQuestionBase &q) const
{
    // Answers are rebuilt in control order; a question with no list is left with none. Children
    // are read recursively.
    q.Answers.clear();
    if (const auto it = lists.find(&q); it != lists.end()) {
        for (const QPointer<QWidget> &w : it->second)
            q.Answers << readControl(w.data());
    }
    for (const auto &c : q.Child)
        Read(*c);
}

void TAnswerControls::Write(TTestQuestionBase &q) const
{
    const auto it = lists.find(&q);
    for (int i = 0; i < q.Answers.size(); ++i) {
        TAnswerValue &v = q.Answers[i];
        // Only changed values reach a control, matched by position. Every changed flag is cleared,
        // even where no control exists.
        if (v.changed && it != lists.end() && i < it->second.size())
            writeControl(it->second.at(i).data(), v);
        v.changed = false;
    }
    for (const auto &c : q.Child)
        Write(*c);
}

void TAnswerControls::Read(TTestBaseObj &test) const
{
    for (const auto &q : test.quesObjs)
        Read(*q);
}

void TAnswerControls::Write(TTestBaseObj &test) const
{
    for (const auto &q : test.quesObjs)
        Write(*q);
}
