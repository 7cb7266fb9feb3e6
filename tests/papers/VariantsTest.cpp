// The test windows' commit rules, the exam clock and the result boxes.
#include "client/papermodel/CommitRules.h"
#include "client/papers/PreviewForms.h"
#include "client/widgets/ClickLabel.h"
#include "client/widgets/RichInsert.h"
#include "platform/richview/Document.h"
#include "platform/richview/Dump.h"
#include "platform/richview/RichView.h"
#include "tests/papers/PaperWindowFixture.h"

#include <QDialog>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QTest>
#include <QTimer>
#include <QWindow>

using namespace paper_test;

namespace {

// Every kind, generation and completeness: go on, refuse (jumping or not) or ask.
TEST(CommitRules, DecisionTable)
{
    const TCommitDecision go;
    const TCommitDecision refuseJump {TCommitStep::Refuse, UnfinishedRefusal, true};
    const TCommitDecision refuseStay {TCommitStep::Refuse, UnfinishedRefusal, false};
    const TCommitDecision ask {TCommitStep::Ask, UnfinishedQuestion, true};
    struct Case {
        TTestKind kind;
        TCswType ct;
        bool complete;
        TCommitDecision expected;
    };
    const Case cases[] = {
        {TTestKind::Basic, ctFirst, true, go},
        {TTestKind::Basic, ctFirst, false, refuseJump},
        {TTestKind::Basic, ctSecond, true, go},
        {TTestKind::Basic, ctSecond, false, refuseStay},
        {TTestKind::Remedy, ctFirst, true, go},
        {TTestKind::Remedy, ctFirst, false, refuseJump},
        {TTestKind::Remedy, ctSecond, true, go},
        {TTestKind::Remedy, ctSecond, false, refuseStay},
        {TTestKind::Compre, ctFirst, true, go},
        {TTestKind::Compre, ctFirst, false, ask},
        {TTestKind::Compre, ctSecond, true, go},
        {TTestKind::Compre, ctSecond, false, go},
        {TTestKind::Ability, ctFirst, true, go},
        {TTestKind::Ability, ctFirst, false, ask},
        {TTestKind::Ability, ctSecond, true, go},
        {TTestKind::Ability, ctSecond, false, go},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(
            QStringLiteral("kind %1 ct %2 complete %3").arg(int(c.kind)).arg(c.ct).arg(c.complete).toStdString());
        EXPECT_EQ(DecideCommit(c.kind, c.ct, c.complete), c.expected);
    }
}

const QByteArray kAbilityPaper = R"(<?xml version="1.0" encoding="utf-8"?>
<paper grade="9" subject="3" category="2" Colume="3" CourceID="c" Title="能力测试">
<exercise id="1" type="1" level="1" difficulty="1" import="1" point="5" zkg="1" gist="00012 加法,00013 绝对值"><txt StyleNo="0">1+1=？</txt><Choise Checked="0"/><txt StyleNo="0">A</txt><Choise Checked="1"/><txt StyleNo="0">B</txt><analysis><txt StyleNo="0">解析：二</txt></analysis></exercise>
<exercise id="2" type="2" level="1" difficulty="1" import="1" point="6" zkg="1"><txt StyleNo="0">填空</txt><FillBlank>A</FillBlank><FillBlank>B</FillBlank><FillBlank>C</FillBlank></exercise>
<exercise id="3" type="5" level="1" difficulty="1" import="1" point="10" zkg="2"><txt StyleNo="0">作文</txt><answer><txt StyleNo="0">范文</txt></answer></exercise>
</paper>)";

// A test window whose answers come from the test instead of the page's controls.
template <class Window> class Answered : public Window {
public:
    using Window::Window;
    bool answered = true;
    void SyncOldUserAnswers() override
    {
        this->FAllowCommit = true;
        TDecideScores &s = this->scores();
        s.UserAnswer.clear();
        if (!answered)
            return;
        s.GetUserAnswerFromPaper(QStringLiteral("1"), 1, QStringLiteral("B"));
        s.GetUserAnswerFromPaper(QStringLiteral("2"), 1, QStringLiteral("A"));
        s.GetUserAnswerFromPaper(QStringLiteral("2"), 2, QStringLiteral("x"));
        s.GetUserAnswerFromPaper(QStringLiteral("2"), 3, QStringLiteral("C"));
        s.GetUserAnswer2FromPaper(QStringLiteral("3"), 1, std::make_shared<QByteArray>("essay"));
    }
};
using AnsweredAbilityTest = Answered<TFrmPreviewAbilityTest>;

// A box as one line per item: style, then the text or the picture's name.
QString boxText(const rv::RichView &box)
{
    const rv::Document &d = box.document();
    QStringList out;
    for (int i = 0; i < d.itemCount(); ++i) {
        const QString start = d.itemStartsParagraph(i) ? QStringLiteral("|") : QString();
        switch (d.itemKind(i)) {
        case rv::ItemKind::Picture:
            out << start + QStringLiteral("[") + d.itemName(i) + QStringLiteral("]");
            break;
        case rv::ItemKind::Break:
            out << start + QStringLiteral("----");
            break;
        default:
            if (!d.itemText(i).isEmpty())
                out << start + QStringLiteral("s%1:").arg(d.itemStyle(i)) + d.itemText(i);
            else if (!start.isEmpty())
                out << start;
        }
    }
    return out.join(QLatin1Char(' '));
}

std::vector<rv::RichView *> resultBoxes(TFrmPreviewBase *w)
{
    std::vector<rv::RichView *> boxes;
    const rv::Document &doc = w->page()->document();
    for (int i = 0; i < doc.itemCount(); ++i)
        if (auto *box = qobject_cast<rv::RichView *>(doc.itemControl(i)); box && box->objectName() == "ResultBox")
            boxes.push_back(box);
    return boxes;
}

} // namespace

// After 60 ticks the clock shows one minute, after 3600 one hour with its digits; a refused
// commit stops nothing: the clock runs on from where it was.
TEST_F(PaperWindowTest, ClockTicksAndSurvivesARefusedCommit)
{
    auto *w = open(new TFrmPreviewBasicTest, makePackage(QStringLiteral("b1"), 2, kAbilityPaper), ctFirst, 2);
    ASSERT_TRUE(w->clockRunning());
    EXPECT_EQ(w->clockText(), QStringLiteral("00:00"));
    EXPECT_TRUE(w->commitLabel()->isVisibleTo(w));
    EXPECT_EQ(w->commitLabel()->pos(), QPoint(822, 25));
    for (int i = 0; i < 59; ++i)
        w->timeKaoShiTimer();
    EXPECT_EQ(w->clockText(), QStringLiteral("00:59"));
    w->timeKaoShiTimer();
    EXPECT_EQ(w->clockText(), QStringLiteral("01:00"));
    for (int i = 60; i < 3599; ++i)
        w->timeKaoShiTimer();
    EXPECT_EQ(w->clockText(), QStringLiteral("59:59"));
    w->timeKaoShiTimer();
    EXPECT_EQ(w->clockText(), QStringLiteral("01:00:00"));
    // The picker's event shows the value again without advancing it.
    w->dtpCurTimeChange();
    EXPECT_EQ(w->clockValue(), QTime(1, 0, 0));
    EXPECT_EQ(w->clockText(), QStringLiteral("01:00:00"));

    // Nothing answered: refused, the clock on from 01:00:00, the paper still answerable.
    w->lblCommitClick();
    EXPECT_EQ(boxes.texts(), QStringList {UnfinishedRefusal});
    EXPECT_EQ(w->PaperMode, 0);
    EXPECT_TRUE(w->clockRunning());
    w->timeKaoShiTimer();
    EXPECT_EQ(w->clockText(), QStringLiteral("01:00:01"));
    EXPECT_TRUE(resultBoxes(w).empty());
}

// Reviews and plain courseware never start the clock.
TEST_F(PaperWindowTest, ReviewsHaveNoClock)
{
    for (TCswShowType kind : {cstYaoDian, cstTestRecord}) {
        TFrmPreviewBase *w = openKind(kind, makePackage(QStringLiteral("r1"), 2, kAbilityPaper), ctFirst, 2);
        EXPECT_FALSE(w->clockRunning()) << kind;
        EXPECT_FALSE(w->commitLabel()->isVisibleTo(w)) << kind;
    }
}

// An unfinished ability test asks; No returns to the paper, Yes commits with the result boxes.
TEST_F(PaperWindowTest, AbilityTestAsksAndCommitsWithResultBoxes)
{
    for (const char *verdict : {"right", "righterror", "error"})
        dir.writeFile(QStringLiteral("pic/%1.png").arg(QLatin1String(verdict)), pngBytes(20, 16, Qt::green));
    auto *w = open(new AnsweredAbilityTest, makePackage(QStringLiteral("a1"), 3, kAbilityPaper), ctFirst, 3);
    w->answered = false;
    boxes.setAnswer(win::IdNo);
    w->lblCommitClick();
    EXPECT_EQ(boxes.texts(), QStringList {UnfinishedQuestion});
    EXPECT_EQ(boxes.shown().front().buttons, win::MbButtons::YesNo);
    EXPECT_EQ(w->PaperMode, 0);
    EXPECT_TRUE(w->clockRunning());

    boxes.clear();
    w->answered = true;
    w->lblCommitClick();
    EXPECT_EQ(w->PaperMode, 2);
    EXPECT_FALSE(w->clockRunning());
    // The weekly collection runs without a database here and reports its failure.
    EXPECT_EQ(boxes.texts(), QStringList {QStringLiteral("创建周错题记录文件失败")});

    const std::vector<rv::RichView *> found = resultBoxes(w);
    ASSERT_EQ(found.size(), 3u);
    // Right, partly right (two blanks of three), subjective.
    EXPECT_EQ(boxText(*found[0]).toStdString(),
        QStringLiteral("|s0:本题得分  5  分 |[right.png] s8:    【用户答案】： s0:B |---- s5:【参考答案】： s0:B "
                       "s9:【知  识  点】： s0:加法,绝对值 s7:【试题解析】： s0:二")
            .toStdString());
    EXPECT_EQ(boxText(*found[1]).toStdString(),
        QStringLiteral("|s0:本题得分  4  分 |[righterror.png] s4:    【用户答案】： s8:A s0:, s4:x s0:, s8:C |---- "
                       "s5:【参考答案】： s0:A,B,C")
            .toStdString());
    EXPECT_EQ(boxText(*found[2]).toStdString(), QStringLiteral("| s5:【参考答案】： s0:范文").toStdString());
    // The student's answer reads green when right and red when wrong, the labels in bold.
    const rv::StyleSheet &look = *found[0]->styles();
    EXPECT_EQ(look.textStyle(8).color, QColor(0, 128, 0));
    EXPECT_EQ(look.textStyle(4).color, QColor(198, 0, 0));
    for (int style : {4, 5, 8, 9})
        EXPECT_TRUE(look.textStyle(style).bold) << style;
    // Each box sits between its question and the question's separator, read-only.
    const rv::Document &doc = w->page()->document();
    for (rv::RichView *box : found) {
        const int at = doc.findControl(box);
        EXPECT_EQ(doc.itemKind(at + 1), rv::ItemKind::Break);
        EXPECT_TRUE(box->isReadOnly());
    }
}

// The transcript of a committed comprehensive test: only the subjective score cell opens, it
// opens empty and centred, and what is typed into it is what counts.
TEST_F(PaperWindowTest, TranscriptTakesTheTypedSelfScore)
{
    const QByteArray paper = QByteArray(kAbilityPaper).replace("Colume=\"3\"", "Colume=\"5\"");
    auto *w = open(new Answered<TFrmPreviewCompreTest>, makePackage(QStringLiteral("c2"), 5, paper), ctFirst, 5);
    w->lblCommitClick();
    ASSERT_EQ(w->PaperMode, 2);
    rv::RichView *page = w->page();
    rv::Document &doc = page->document();
    int tableItem = -1;
    for (int i = 0; i < doc.itemCount() && tableItem < 0; ++i)
        if (doc.itemTable(i))
            tableItem = i;
    ASSERT_GE(tableItem, 0);
    rv::TableItem &table = *doc.itemTable(tableItem);
    // Objective: 5 for the choice, 4 of 6 for the blanks; the subjective part is not graded.
    EXPECT_EQ(table.cellText(1, 2), QStringLiteral("9"));
    EXPECT_EQ(table.cellText(2, 1), QStringLiteral("10"));
    EXPECT_EQ(table.cellText(2, 2), QStringLiteral("未评分"));

    auto typeInto = [&](int row, int col, const QString &typed) -> QLineEdit * {
        const QPoint at = page->layout().cellRect(tableItem, row, col).center() - QPoint(0, page->scrollPosition());
        QTest::mouseClick(page->viewport(), Qt::LeftButton, {}, at);
        // The cell editor is the line edit over the cell (the blanks are line edits too).
        QLineEdit *editor = nullptr;
        for (QLineEdit *e : page->viewport()->findChildren<QLineEdit *>())
            if (e->isVisible() && e->geometry().contains(at))
                editor = e;
        if (!editor)
            return nullptr;
        EXPECT_EQ(editor->text(), QString());
        EXPECT_EQ(table.cell(row, col).vAlign, Qt::AlignVCenter);
        QTest::keyClicks(editor, typed);
        QTest::keyClick(editor, Qt::Key_Return);
        return editor;
    };
    EXPECT_EQ(typeInto(1, 2, QStringLiteral("3")), nullptr);
    EXPECT_EQ(table.cellText(1, 2), QStringLiteral("9"));

    struct Case {
        const char *typed;
        const char *shown;
        double score;
        const char *total;
    };
    const Case cases[] = {
        {"7.5", "7.5", 7.5, "16.5"},
        {"12", "未评分", 0, "9"}, // above the subjective points
        {"10", "10", 10, "19"},
        {"x", "未评分", 0, "9"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_NE(typeInto(2, 2, QString::fromUtf8(c.typed)), nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(table.cellText(2, 2), QString::fromUtf8(c.shown));
        EXPECT_EQ(w->scores().FZGPoint, c.score);
        EXPECT_EQ(table.cellText(3, 2), QString::fromUtf8(c.total));
        EXPECT_TRUE(page->isReadOnly());
    }
}

namespace {

// Records the self-assessed score the closing saves, instead of saving and uploading.
template <class Window> class ScoreAtSave : public Window {
public:
    using Window::Window;
    QList<double> saved;

protected:
    bool SaveCommittedAttempt(QString &) override
    {
        saved << (this->ct == ctFirst ? this->scores().FZGPoint : double(this->FTestObj->testInfo.ZGScores));
        return true;
    }
    void UploadResults() override { }
};

} // namespace

// A self-score still being typed when the window closes is the one saved, in both formats,
// through the close label and the window manager's close: closing ends the cell's edit first.
TEST_F(PaperWindowTest, SelfScoreStillInItsCellIsSaved)
{
    const QByteArray first = QByteArray(kAbilityPaper).replace("Colume=\"3\"", "Colume=\"5\"");
    const QByteArray second = readData(QStringLiteral("paper-second.xml"));
    for (const TCswType ct : {ctFirst, ctSecond})
        for (const bool label : {true, false}) {
            SCOPED_TRACE(QStringLiteral("format %1, %2")
                             .arg(ct)
                             .arg(label ? "close label" : "window manager's close")
                             .toStdString());
            QPointer<ScoreAtSave<Answered<TFrmPreviewCompreTest>>> w
                = open(new ScoreAtSave<Answered<TFrmPreviewCompreTest>>,
                    makePackage(QStringLiteral("s5"), 5, ct == ctFirst ? first : second, sampleMedia()), ct, 5);
            w->lblCommitClick();
            ASSERT_EQ(w->PaperMode, 2);
            rv::RichView *page = w->page();
            int tableItem = -1;
            for (int i = 0; i < page->document().itemCount() && tableItem < 0; ++i)
                if (page->document().itemTable(i))
                    tableItem = i;
            ASSERT_GE(tableItem, 0);
            const QPoint at = page->layout().cellRect(tableItem, 2, 2).center() - QPoint(0, page->scrollPosition());
            QTest::mouseClick(page->viewport(), Qt::LeftButton, {}, at);
            QLineEdit *editor = nullptr;
            for (QLineEdit *e : page->viewport()->findChildren<QLineEdit *>())
                if (e->isVisible() && e->geometry().contains(at))
                    editor = e;
            ASSERT_TRUE(editor);
            QTest::keyClicks(editor, QStringLiteral("7"));
            if (label)
                QTest::mouseClick(w->closeLabel(), Qt::LeftButton);
            else
                w->windowHandle()->close();
            ASSERT_TRUE(w);
            EXPECT_EQ(w->saved, QList<double> {7});
            flushDeletes();
            EXPECT_TRUE(w.isNull());
        }
}

// The review of a stored comprehensive test fills its transcript in the review's styles: the
// total row as one line of large figures.
TEST_F(PaperWindowTest, ReviewedTranscriptKeepsTheReviewStyles)
{
    const QByteArray paper = QByteArray(kAbilityPaper).replace("Colume=\"3\"", "Colume=\"5\"");
    auto *w = new TFrmPreviewHistoryRecord;
    w->PaperMode = 1;
    w->scores().FPoint = 9;
    w->scores().FZGPoint = 4;
    open(w, makePackage(QStringLiteral("r5"), 5, paper), ctFirst, 5);
    rv::Document &doc = w->page()->document();
    rv::TableItem *table = nullptr;
    for (int i = 0; i < doc.itemCount() && !table; ++i)
        table = doc.itemTable(i);
    ASSERT_TRUE(table);
    auto look = [&](int row, int col) {
        const rv::Document &cell = table->cell(row, col).doc();
        return QStringLiteral("%1 %2/%3")
            .arg(table->cellText(row, col))
            .arg(cell.item(0).styleNo)
            .arg(cell.item(0).paraNo);
    };
    EXPECT_EQ(look(3, 1), QStringLiteral("21 12/4"));
    // No answers were stored: the objective part counts 0, the stored subjective score 4.
    EXPECT_EQ(look(3, 2), QStringLiteral("4 11/5"));
    EXPECT_EQ(look(2, 2), QStringLiteral("4 5/1"));
    EXPECT_EQ(look(1, 1), QStringLiteral("11 0/1"));
}

// A committed basic test shows its score in the digit pictures at the top right, the unit
// "分" under them; every placeholder is among the items the score display looks at.
TEST_F(PaperWindowTest, BasicTestScoreDigits)
{
    auto png = [](const QColor &c) { return pngBytes(48, 64, c); };
    for (int d = 0; d <= 9; ++d)
        dir.writeFile(QStringLiteral("pic/%1.png").arg(d), png(QColor(200, d * 20, 0)));
    dir.writeFile(QStringLiteral("pic/11.png"), png(Qt::green));
    dir.writeFile(QStringLiteral("pic/12.png"), png(Qt::blue));
    dir.writeFile(QStringLiteral("pic/13.png"), png(Qt::gray));
    const QByteArray paper = QByteArray(kAbilityPaper).replace("Colume=\"3\"", "Colume=\"2\"");
    auto *w = open(new Answered<TFrmPreviewBasicTest>, makePackage(QStringLiteral("b2"), 2, paper), ctFirst, 2);
    w->lblCommitClick();
    ASSERT_EQ(w->PaperMode, 2);
    rv::RichView *page = w->page();
    rv::Document &doc = page->document();
    QHash<QString, int> at;
    for (int i = 0; i < doc.itemCount(); ++i)
        if (doc.itemName(i).startsWith(QLatin1String("bit")))
            at.insert(doc.itemName(i), i);
    ASSERT_EQ(at.size(), 7);
    auto colour
        = [&](const char *name) { return doc.itemPicture(at.value(QLatin1String(name)))->pixels().pixelColor(24, 32); };
    // 5 for the choice and 4 of 6 for the blanks: 9.
    EXPECT_EQ(colour("bit1"), QColor(200, 180, 0));
    EXPECT_EQ(colour("bit2"), QColor(Qt::gray));
    EXPECT_EQ(colour("bit3"), QColor(Qt::gray));
    EXPECT_EQ(colour("bit4"), QColor(Qt::green));
    const rv::Layout &layout = page->layout();
    const QRect units = layout.itemRect(at.value("bit1"));
    const QRect tens = layout.itemRect(at.value("bit2"));
    const QRect unit = layout.itemRect(at.value("bit4"));
    EXPECT_EQ(tens.right() + 1, units.left());
    EXPECT_EQ(unit.right(), units.right());
    EXPECT_GE(unit.top(), units.bottom());
}

// A build that fails after inserting in the middle of a page and restyling what it touched
// leaves the page exactly as it was.
TEST_F(PaperWindowTest, FailedMiddleInsertLeavesThePage)
{
    rv::RichView page;
    page.resize(600, 400);
    rv::Document &doc = page.document();
    doc.insertText(QStringLiteral("one"), 0);
    doc.insertParagraphBreak();
    doc.insertText(QStringLiteral("two"), 1);
    doc.insertBreak(1, Qt::gray, rv::LineStyle::Dotted);
    doc.setItemTag(doc.itemCount() - 1, QStringLiteral("1"));
    doc.insertParagraphBreak();
    doc.insertText(QStringLiteral("three"), 0);
    const QString before = rv::dumpItems(doc);
    const int count = doc.itemCount();

    const bool ok = BuildPageGuarded(page, QStringLiteral("test"), [&](QString &error) {
        const int sep = doc.findTag(QStringLiteral("1"));
        doc.setCaretBefore(sep);
        doc.applyParaStyle(2);
        doc.insertControl(QStringLiteral("ResultBox"), new rv::RichView(&page));
        doc.insertText(QStringLiteral("half"), 3);
        doc.setItemTag(0, QStringLiteral("changed"));
        error = QStringLiteral("no room");
        return false;
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(doc.itemCount(), count);
    EXPECT_EQ(rv::dumpItems(doc).toStdString(), before.toStdString());
    EXPECT_TRUE(dir.readFile(QStringLiteral("log/error.log")).contains("no room"));
}

// The split view is a locked copy of the page and closes on commit; the clipboard is not used.
TEST_F(PaperWindowTest, SplitViewCopiesThePageAndClosesOnCommit)
{
    auto *w = static_cast<TFrmPreviewCompreTest *>(
        openKind(cstCompreTest, makePackage(QStringLiteral("c1"), 5, kAbilityPaper), ctFirst, 5));
    EXPECT_EQ(w->divLabel()->text(), QStringLiteral("分屏显示"));
    QPixmap paper(16, 16);
    paper.fill(Qt::yellow);
    w->page()->setBackgroundPicture(paper);
    w->lblDivClick();
    EXPECT_EQ(w->secondPage()->backgroundPicture().cacheKey(), paper.cacheKey());
    ASSERT_TRUE(w->splitShown());
    EXPECT_EQ(w->divLabel()->text(), QStringLiteral("合并"));
    EXPECT_EQ(w->secondPage()->document().itemCount(), w->page()->document().itemCount());
    boxes.setAnswer(win::IdYes);
    w->lblCommitClick();
    EXPECT_EQ(w->PaperMode, 2);
    EXPECT_FALSE(w->splitShown());
    EXPECT_EQ(w->divLabel()->text(), QStringLiteral("分屏显示"));
}

// Without a printer neither preview nor print opens anything; each says so.
TEST_F(PaperWindowTest, PrintEntryChecksForAPrinter)
{
    if (!QPrinterInfo::availablePrinterNames().isEmpty())
        GTEST_SKIP() << "this machine has a printer";
    TFrmPreviewBase *w = openKind(cstYaoDian, makePackage(QStringLiteral("p1"), 1, kAbilityPaper), ctFirst, 1);
    w->lblPreviewClick();
    w->lblPrintClick();
    EXPECT_TRUE(w->findChildren<QDialog *>().isEmpty());
    EXPECT_EQ(boxes.texts(), QStringList(2, QStringLiteral("请检查打印机连接是否正常!")));
}
