// The answer controls of a first-format page: their clicks, collection into the engine's
// answer records, restoring a stored attempt, completeness, locking and selection.

#include "tests/papers/PaperWindowFixture.h"

#include "client/data/DM.h"
#include "client/papermodel/PaperXml.h"
#include "client/papermodel/WeekErrorList.h"
#include "platform/base/Ansi.h"
#include "platform/db/Recordset.h"
#include "platform/richcontrols/FillBlankEdit.h"
#include "platform/richcontrols/FlashControl.h"
#include "platform/richcontrols/ImageButton.h"
#include "platform/richcontrols/PictureControl.h"
#include "platform/richcontrols/SimpleGraph.h"
#include "platform/richview/RichView.h"
#include "platform/richview/TextBox.h"
#include "platform/richview/TextEditor.h"
#include "tests/support/StrictXml.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QTest>

using namespace paper_test;

namespace {

// One question of every first-format control kind; question 2 has a third option group
// that its standard answer does not know.
const char *AllKinds = R"(<paper grade="9" subject="3" category="2" Colume="2" CourceID="c" Title="全题型">
<q id="1" type="1" level="1" difficulty="1" import="1" point="2" zkg="1"><Choise/><Choise/><Choise/><Choise/></q>
<q id="2" type="8" level="1" difficulty="1" import="1" point="2" zkg="1"><SubExercise id="1"><Choise/><Choise/></SubExercise><SubExercise id="2"><Choise/><Choise/><Choise/></SubExercise><SubExercise id="3"><Choise/></SubExercise></q>
<q id="3" type="2" level="1" difficulty="1" import="1" point="2" zkg="1"><FillBlank width="40">a</FillBlank><FillBlank width="40">b</FillBlank><FillBlank width="40">c</FillBlank></q>
<q id="4" type="3" level="1" difficulty="1" import="1" point="2" zkg="1"><jgChoise state="1"/><jgChoise state="0"/></q>
<q id="5" type="4" level="1" difficulty="1" import="1" point="2" zkg="1"><Conn><txt StyleNo="0">猫</txt><txt StyleNo="0">cat</txt><txt StyleNo="0">狗</txt><txt StyleNo="0">dog</txt></Conn><txt StyleNo="0">连线</txt></q>
<q id="6" type="5" level="1" difficulty="1" import="1" point="2" zkg="2"><txt StyleNo="0">作文</txt><sound>a.mp3</sound><flash flvWidth="80" flvHeight="60">movie\m.swf</flash></q>
</paper>)";

// Builds one standard answer record with one TAnswer per entry of groups. Each TAnswer is numbered
// from 1 and holds that group's option count, and qChildNum is the number of groups. For example,
// standard(2, 8, "1", {2, 3}) yields indexes 1 and 2 with 2 and 3 options, so the third
// SubExercise of question 2 in AllKinds has no group. An empty list, as for question 6, yields no
// children.
TQestionAnswerStru standard(int id, int type, const QString &zkg, QVector<int> groups = {})
{
    TQestionAnswerStru q;
    q.qid = QString::number(id);
    q.qtype = type;
    q.qzkg = zkg;
    for (int i = 0; i < groups.size(); ++i) {
        TAnswer a;
        a.qIndex = i + 1;
        a.qOptNum = groups[i];
        q.qAnswer << a;
    }
    q.qChildNum = int(q.qAnswer.size());
    return q;
}

// Replaces the window's standard answers with one record per question of AllKinds, in paper order,
// and keeps qNum equal to the list length (6). The tests call it after opening the window and
// before collecting, since collection goes by these option groups.
void fillStandard(TDecideScores &s)
{
    s.StdAnswer.clear();
    s.StdAnswer.qPAnswer << standard(1, 1, "1", {4}) << standard(2, 8, "1", {2, 3}) << standard(3, 2, "1", {0, 0, 0})
                         << standard(4, 3, "1", {0, 0}) << standard(5, 4, "1", {0, 0}) << standard(6, 5, "2");
    s.StdAnswer.qNum = int(s.StdAnswer.qPAnswer.size());
}

// Walks every item of the page document and keeps the controls of type T whose object name
// matches, in document order. An empty name keeps every control of that type. The tests index the
// result by position, so choices[1] is the second choice button on the page.
template <class T> std::vector<T *> controls(TFrmPreviewBase *w, const QString &name)
{
    std::vector<T *> out;
    const rv::Document &doc = w->page()->document();
    for (QWidget *c : doc.controlsBetween(0, doc.itemCount() - 1))
        if (auto *t = qobject_cast<T *>(c); t && (name.isEmpty() || c->objectName() == name))
            out.push_back(t);
    return out;
}

// qid -> "index=answer" texts (streams as their text), in record order.
QStringList answersOf(const TDecideScores &s, int id)
{
    // Every record with the matching qid contributes, in record order, so a question collected
    // twice would list its answers twice. A stored stream is decoded from the ANSI code page and
    // shown in place of qanswer.
    QStringList out;
    for (const TQestionAnswerStru &q : s.UserAnswer.qPAnswer)
        if (q.qid == QString::number(id))
            for (const TAnswer &a : q.qAnswer)
                out << QStringLiteral("%1=%2").arg(a.qIndex).arg(a.qstream ? base::fromAnsi(*a.qstream) : a.qanswer);
    return out;
}

// Committed at the end of a written-answer box, as the input method commits what is typed.
void typeInto(rv::RichView *box, const QString &text)
{
    // ASSERT_TRUE inside a void helper ends only this helper, not the calling test. The cursor
    // goes to the end first so the committed text is appended after whatever the box already
    // holds.
    auto *written = qobject_cast<rv::TextBox *>(box);
    ASSERT_TRUE(written);
    written->editor()->moveCursor(QTextCursor::End);
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(written, &commit);
}

// Where savedAttempt puts the answer file.
const QString kSavedAnswerFile = QStringLiteral("csw/stu1/3/answers/all_2024-05-06 07-08-09.ans");

// Collects the window's answers and saves them as an attempt of "stu1" at a fixed time.
::testing::AssertionResult savedAttempt(TFrmPreviewBase *w, const testing_support::FakeMessageBox &boxes)
{
    // Answers are collected first so the records match the controls. With the fixed commit time
    // and the csw name below, the file lands at kSavedAnswerFile: the csw's folder gains an
    // answers directory, and the file takes the csw's base name with the time appended. On failure
    // the message box texts, joined by '|', become the assertion message.
    w->SyncOldUserAnswers();
    TDecideScores &s = w->scores();
    s.FCommitTime = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9));
    s.WindowInfo.FileId = QStringLiteral("KJ-1");
    s.WindowInfo.FCurCswFileName = QStringLiteral("csw\\stu1\\3\\all.csw");
    QString testId;
    if (s.SavePaperResult(testId))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << boxes.texts().join('|').toStdString();
}

// The answer stored with a question's detail row.
QString storedAnswer(db::Connection &conn, int question)
{
    // A failed query and an empty result both give "(no row)", so a comparison fails with a
    // readable value instead of reading a missing field. Only the first row's first field is read.
    db::Recordset detail;
    if (!detail.open(conn, QStringLiteral("select UserAnswer from TestDetail where QestionID=%1").arg(question))
        || detail.isEmpty())
        return QStringLiteral("(no row)");
    return detail.field(0).asString();
}

} // namespace

// A choice button toggles between image 0 and 1 and, once set, carries hint "1" without showing
// it. A true/false button cycles 0 → 1 → 2 → 0, one step per click.
TEST_F(PaperWindowTest, ButtonsStepThroughTheirStates)
{
    TFrmPreviewBase *w
        = openKind(cstBaseTest, makePackage(QStringLiteral("k"), 2, AllKinds, sampleMedia()), ctFirst, 2);
    rc::ImageButton *choice = controls<rc::ImageButton>(w, "Choise").front();
    choice->click();
    EXPECT_EQ(choice->imageIndex(), 1);
    EXPECT_EQ(choice->hint(), QStringLiteral("1"));
    EXPECT_FALSE(choice->showHint());
    choice->click();
    EXPECT_EQ(choice->imageIndex(), 0);
    rc::ImageButton *judge = controls<rc::ImageButton>(w, "jgChoise").front();
    QList<int> seen;
    for (int i = 0; i < 3; ++i) {
        judge->click();
        seen << judge->imageIndex();
    }
    EXPECT_EQ(seen, QList<int>({1, 2, 0}));
}

TEST_F(PaperWindowTest, CollectsEveryControlKind)
{
    TFrmPreviewBase *w
        = openKind(cstBaseTest, makePackage(QStringLiteral("k"), 2, AllKinds, sampleMedia()), ctFirst, 2);
    // The paper must open without logging an error; otherwise the log's content is printed.
    ASSERT_TRUE(dir.readFile(QStringLiteral("log/error.log")).isEmpty())
        << dir.readFile(QStringLiteral("log/error.log")).toStdString();
    fillStandard(w->scores());
    auto choices = controls<rc::ImageButton>(w, "Choise");
    // Question 1 has four buttons, then question 2's groups have 2, 3 and 1 buttons. So choices[4]
    // and [5] form group 1, [6] to [8] group 2, and [9] is the third group.
    ASSERT_EQ(choices.size(), 10u);
    choices[1]->click(); // q1 B
    choices[3]->click(); // q1 D
    choices[5]->click(); // q2 group 1: B
    choices[6]->click(); // q2 group 2: A
    choices[8]->click(); // q2 group 2: C
    choices[9]->click(); // q2: a third group the answer does not have
    auto blanks = controls<rc::FillBlankEdit>(w, "FillBlank");
    ASSERT_EQ(blanks.size(), 3u);
    auto judges = controls<rc::ImageButton>(w, "jgChoise");
    judges[0]->click(); // 对
    auto graph = controls<rc::SimpleGraph>(w, "SimGraph").front();
    // Tags 1 and 3 are the left nodes (a, b) and tags 2 and 4 the right nodes (1, 2), as the
    // collected "a2" and "b1" show. A link is written left letter first whatever its drawing
    // direction.
    graph->insertLink(graph->findNodeByTag(1), graph->findNodeByTag(4)); // a2
    graph->insertLink(graph->findNodeByTag(2), graph->findNodeByTag(3)); // drawn right to left: b1
    auto boxes_ = controls<rv::RichView>(w, "UserAnswer");
    ASSERT_EQ(boxes_.size(), 1u);
    typeInto(boxes_.front(), QStringLiteral("我的答案"));

    w->SyncOldUserAnswers();
    TDecideScores &s = w->scores();
    // Both links join the two columns, so the commit is allowed.
    EXPECT_TRUE(w->allowCommit());
    EXPECT_EQ(answersOf(s, 1), QStringList({"1=BD"}));
    // The click on choices[9] is missing because question 2's standard answer has no third group.
    EXPECT_EQ(answersOf(s, 2), QStringList({"1=B", "2=AC"}));
    // Unfilled blanks still produce one record each, with empty text.
    EXPECT_EQ(answersOf(s, 3), QStringList({"1=", "2=", "3="}));
    // Only the first true/false item was clicked; an unset item is recorded as "未选".
    EXPECT_EQ(answersOf(s, 4), QStringList({"1=对", "2=未选"}));
    EXPECT_EQ(answersOf(s, 5), QStringList({"1=a2", "2=b1"}));
    EXPECT_EQ(answersOf(s, 6), QStringList({"1=我的答案"}));
    QString first;
    // CheckAllAnswered reports the first unanswered question id through its argument. Questions 1
    // and 2 count as answered here, as does question 4 with one of its two items set.
    EXPECT_FALSE(w->CheckAllAnswered(first));
    EXPECT_EQ(first, QStringLiteral("3")); // three empty blanks count as unanswered

    // Surrounding spaces are trimmed on collection, and one filled blank is enough for question 3
    // to count as answered.
    blanks[1]->setText(QStringLiteral("  b "));
    w->SyncOldUserAnswers();
    EXPECT_EQ(answersOf(s, 3), QStringList({"1=", "2=b", "3="}));
    EXPECT_TRUE(w->CheckAllAnswered(first));

    // After a refused commit the student takes answers back: they are not kept.
    choices[1]->click();
    // Clicking a set choice button again clears it. A question whose controls hold nothing drops
    // out of the records instead of keeping an empty answer, as the checks for questions 1 and 6
    // show.
    choices[3]->click();
    boxes_.front()->document().clear();
    graph->deleteObject(graph->links().front());
    judges[0]->click();
    judges[0]->click(); // back to unset
    w->SyncOldUserAnswers();
    EXPECT_TRUE(answersOf(s, 1).isEmpty());
    EXPECT_TRUE(answersOf(s, 6).isEmpty());
    // Only the link drawn right to left remains, so question 5 keeps just its second record.
    EXPECT_EQ(answersOf(s, 5), QStringList({"2=b1"}));
    EXPECT_EQ(answersOf(s, 4), QStringList({"1=未选", "2=未选"}));
    EXPECT_FALSE(w->CheckAllAnswered(first));
    // With its choices cleared, question 1 is again the first unanswered question.
    EXPECT_EQ(first, QStringLiteral("1"));

    // A link that does not join the two columns refuses the commit.
    graph->insertLink(graph->findNodeByTag(1), graph->findNodeByTag(3));
    // Tags 1 and 3 are both left nodes, so this link stays within one column; the refusal shows
    // exactly one message box.
    w->SyncOldUserAnswers();
    EXPECT_FALSE(w->allowCommit());
    EXPECT_EQ(boxes.texts(), QStringList {QStringLiteral("连线两端应该与椭圆连接, 请重新连接")});
}

TEST_F(PaperWindowTest, ReviewRestoresAndLocksTheControls)
{
    // The plain window: the review window would already have shown its own result on opening.
    TFrmPreviewBase *w = openKind(cstYaoDian, makePackage(QStringLiteral("k"), 2, AllKinds, sampleMedia()), ctFirst, 2);
    fillStandard(w->scores());
    TDecideScores &s = w->scores();
    // Stored answers go in by question id, item index and answer text. Question 3's second blank
    // and question 2's third group get none.
    s.GetUserAnswerFromPaper("1", 1, "AC");
    s.GetUserAnswerFromPaper("2", 1, "A");
    s.GetUserAnswerFromPaper("2", 2, "C");
    s.GetUserAnswerFromPaper("3", 1, "x");
    s.GetUserAnswerFromPaper("3", 3, "z");
    s.GetUserAnswerFromPaper("4", 1, "错");
    s.GetUserAnswerFromPaper("4", 2, "对");
    s.GetUserAnswerFromPaper("5", 1, "2b");
    s.GetUserAnswerFromPaper("5", 2, "a1");
    // The written answer goes in as an ANSI stream with a CRLF line break.
    s.GetUserAnswer2FromPaper("6", 1, std::make_shared<QByteArray>(base::toAnsi(QStringLiteral("第一行\r\n第二行"))));
    // With PaperMode set to 1, SyncOldUserAnswers writes the stored records into the controls
    // instead of collecting them.
    w->PaperMode = 1;
    w->SyncOldUserAnswers();

    QList<int> on;
    for (rc::ImageButton *b : controls<rc::ImageButton>(w, "Choise"))
        on << b->imageIndex();
    // "AC" turns on question 1's first and third buttons. "A" turns on the first button of group 1
    // and "C" the third of group 2. The third group has no record and stays off.
    EXPECT_EQ(on, QList<int>({1, 0, 1, 0, 1, 0, 0, 0, 1, 0}));
    QStringList texts;
    for (rc::FillBlankEdit *e : controls<rc::FillBlankEdit>(w, "FillBlank"))
        texts << e->text();
    // Blank 2 has no stored answer and stays empty.
    EXPECT_EQ(texts, QStringList({"x", "", "z"}));
    auto judges = controls<rc::ImageButton>(w, "jgChoise");
    // "错" restores image 2 and "对" image 1, the same states that clicking reaches.
    EXPECT_EQ(judges[0]->imageIndex(), 2);
    EXPECT_EQ(judges[1]->imageIndex(), 1);
    rc::SimpleGraph *graph = controls<rc::SimpleGraph>(w, "SimGraph").front();
    EXPECT_TRUE(graph->hasLink(3, 4)); // "2b" is the second left node to the second right node
    // "a1" links left tag 1 to right tag 2.
    EXPECT_TRUE(graph->hasLink(1, 2));
    EXPECT_EQ(graph->links().size(), 2u);
    rv::RichView *box = controls<rv::RichView>(w, "UserAnswer").front();
    EXPECT_EQ(box->document().plainText(), QStringLiteral("第一行\r\n第二行"));
    // The two-line answer grows the box beyond a single line's height.
    EXPECT_GT(box->height(), 30);

    // Locking removes the click handler of the choice buttons and disables blanks, true/false
    // buttons and the graph. It also makes the written box read-only, so the click below leaves
    // the button at 0.
    w->LockAnswerControls(*w->page());
    EXPECT_FALSE(controls<rc::ImageButton>(w, "Choise").front()->hasClickHandler());
    EXPECT_FALSE(controls<rc::FillBlankEdit>(w, "FillBlank").front()->isEnabled());
    EXPECT_FALSE(judges[0]->isEnabled());
    EXPECT_FALSE(graph->isEnabled());
    EXPECT_TRUE(box->isReadOnly());
    controls<rc::ImageButton>(w, "Choise")[1]->click();
    EXPECT_EQ(controls<rc::ImageButton>(w, "Choise")[1]->imageIndex(), 0);
}

// A written answer keeps the characters the old code page lacks: in its detail row, and in
// the answer file that the review reads back into the box.
TEST_F(PaperWindowTest, WrittenAnswerKeepsEveryCharacter)
{
    // The text mixes characters outside the old code page, including two outside the basic plane.
    const QString text = QStringLiteral("答案 😀 𠀀 ₹");
    // The save needs the current user "stu1", which also names the answer file's folder, and the
    // data module's connection con1, which storedAnswer reads.
    g_CurUserId.set(QStringLiteral("stu1"));
    auto dm = std::make_unique<TfrmDM>();
    TFrmPreviewBase *w
        = openKind(cstBaseTest, makePackage(QStringLiteral("k"), 2, AllKinds, sampleMedia()), ctFirst, 2);
    fillStandard(w->scores());
    typeInto(controls<rv::RichView>(w, "UserAnswer").front(), text);
    ASSERT_TRUE(savedAttempt(w, boxes));
    EXPECT_EQ(storedAnswer(dm->con1, 6), text);

    TFrmPreviewBase *review
        = openKind(cstYaoDian, makePackage(QStringLiteral("k"), 2, AllKinds, sampleMedia()), ctFirst, 2);
    fillStandard(review->scores());
    // The review window reads the answer file written by the save, then restores it into its own
    // controls through PaperMode 1.
    ASSERT_TRUE(review->scores().GetUserAnswerFromStream(dir.readFile(kSavedAnswerFile)));
    review->PaperMode = 1;
    review->SyncOldUserAnswers();
    EXPECT_EQ(controls<rv::RichView>(review, "UserAnswer").front()->document().plainText(), text);
}

// Control characters pasted into the fill-in boxes reach neither the detail row nor either
// answer file, and both files load in a strict XML reader.
TEST_F(PaperWindowTest, PastedControlCharactersReachNoRowAndNoAnswerFile)
{
    g_CurUserId.set(QStringLiteral("stu1"));
    auto dm = std::make_unique<TfrmDM>();
    TFrmPreviewBase *w
        = openKind(cstBaseTest, makePackage(QStringLiteral("k"), 2, AllKinds, sampleMedia()), ctFirst, 2);
    fillStandard(w->scores());
    for (rc::FillBlankEdit *blank : controls<rc::FillBlankEdit>(w, "FillBlank")) {
        // Each of the three blanks receives the same clipboard text holding two control
        // characters, pasted with the keyboard shortcut.
        QGuiApplication::clipboard()->setText(QStringLiteral("\x0b北\x01京"));
        QTest::keyClick(blank, Qt::Key_V, Qt::ControlModifier);
    }
    ASSERT_TRUE(savedAttempt(w, boxes));
    // The detail row joins the three blanks' answers with commas, and the control characters are
    // gone.
    EXPECT_EQ(storedAnswer(dm->con1, 3), QStringLiteral("北京,北京,北京"));

    const QByteArray answers = dir.readFile(kSavedAnswerFile);
    // An empty error string means the strict reader accepted the file.
    EXPECT_EQ(testing_support::strictXmlError(answers), QString());
    EXPECT_TRUE(answers.contains("北京"));

    // The week's wrong questions with the same answers.
    dir.writeFile(QStringLiteral("PreviewTemp/k/k.xml"), AllKinds);
    TWeekOwner owner;
    owner.userId = QStringLiteral("stu1");
    // The week error list is given the question set {3}, the fill-in question, and builds its
    // files from the same user and standard answers as the save.
    TWeekErrorList week(3, owner, TIntSet {3});
    ASSERT_TRUE(week.BuildWeekErrorFile(
        dir.file(QStringLiteral("PreviewTemp/k/k.xml")), AllKinds, w->scores().UserAnswer, w->scores().StdAnswer));
    QFile weekAnswers(week.answerFileName());
    ASSERT_TRUE(weekAnswers.open(QIODevice::ReadOnly));
    const QByteArray weekly = weekAnswers.readAll();
    EXPECT_EQ(testing_support::strictXmlError(weekly), QString());
    EXPECT_TRUE(weekly.contains("北京"));
}

TEST_F(PaperWindowTest, SoundStopsAndRewindsFlash)
{
    TFrmPreviewBase *w
        = openKind(cstBaseTest, makePackage(QStringLiteral("k"), 2, AllKinds, sampleMedia()), ctFirst, 2);
    rc::FlashControl *flash = controls<rc::FlashControl>(w, "flash").front();
    // Playing the flash first lets the test check that the sound click below stops it.
    w->FlashClick(flash);
    EXPECT_TRUE(flash->isPlaying());
    const int loads = flash->loadCount();
    rc::PictureControl *sound = controls<rc::PictureControl>(w, "Sound").front();
    EXPECT_TRUE(sound->helpKeyword().endsWith(QStringLiteral("a.mp3")));
    sound->clickHandler()(sound);
    EXPECT_FALSE(flash->isPlaying());
    // The sound click reloads the flash, as the growing load count shows. The movie path's
    // backslash becomes a forward slash under the window's folder.
    EXPECT_GT(flash->loadCount(), loads);
    EXPECT_EQ(flash->movie(), w->folderName() + QStringLiteral("movie/m.swf"));
    EXPECT_TRUE(fakePlayer->calls.contains(QStringLiteral("play")));
    // The player is handed the sound control's help keyword, which ends with the paper's sound
    // entry.
    EXPECT_EQ(fakePlayer->fileName(), sound->helpKeyword());

    // A flash item taking focus pauses the sound and rewinds it.
    w->FlashClick(flash);
    EXPECT_TRUE(flash->isPlaying());
    // The second flash click both restarts the flash and pauses the player.
    EXPECT_TRUE(fakePlayer->calls.contains(QStringLiteral("pause")));
}

TEST_F(PaperWindowTest, SelectingAQuestionScrollsItIntoView)
{
    // The paper has forty fill-in questions in one column, each with two lines of text, so
    // question 35 lies below a 400-pixel-high page.
    QByteArray xml = R"(<paper grade="9" subject="3" category="2" Colume="1" CourceID="c" Title="长卷">)";
    for (int i = 1; i <= 40; ++i)
        xml += QStringLiteral(
            R"(<q id="%1" type="2" level="1" difficulty="1" import="1" point="1" zkg="1"><txt StyleNo="0">第%1题</txt><enter/><txt StyleNo="0">内容</txt></q>)")
                   .arg(i)
                   .toUtf8();
    xml += "</paper>";
    TFrmPreviewBase *w = openKind(cstYaoDian, makePackage(QStringLiteral("long"), 1, xml), ctFirst, 1);
    rv::RichView &page = *w->page();
    page.resize(800, 400);
    EXPECT_EQ(page.scrollPosition(), 0);
    page.document().clearSelection();
    // A negative question number selects nothing.
    w->SelectQuestion(page, -1);
    EXPECT_FALSE(page.document().hasSelection());
    w->SelectQuestion(page, 35);
    ASSERT_TRUE(page.document().hasSelection());
    // The selection starts at the break item tagged with the question number. The page scrolls
    // until that item meets the viewport.
    const int item = page.document().selectionStart().item;
    EXPECT_EQ(page.document().itemKind(item), rv::ItemKind::Break);
    EXPECT_EQ(page.document().itemTag(item), QStringLiteral("35"));
    EXPECT_GT(page.scrollPosition(), 0);
    EXPECT_TRUE(page.viewport()->rect().intersects(page.itemViewportRect(item)));
    // The cstYaoDian window opens its page read-only.
    EXPECT_TRUE(page.isReadOnly());
}

// A damaged paper whose id is no position among the standard answers has no option groups
// to go by: its buttons are left alone instead of indexing past the answers.
TEST_F(PaperWindowTest, ChoicesOfAnIdOutsideTheAnswersAreNotCollected)
{
    const char *xml = R"(<paper grade="9" subject="3" category="2" Colume="2" CourceID="c" Title="t">
<q id="5" type="1" level="1" difficulty="1" import="1" point="2" zkg="1"><Choise/><Choise/></q></paper>)";
    TFrmPreviewBase *w = openKind(cstBaseTest, makePackage(QStringLiteral("k"), 2, xml), ctFirst, 2);
    // The standard list holds a single record while the question's id is 5, so collection finds no
    // option groups for it. The click is not collected, and question 5 stays the first unanswered
    // one.
    w->scores().StdAnswer.qPAnswer << standard(5, 1, "1", {2});
    controls<rc::ImageButton>(w, "Choise").front()->click();
    w->SyncOldUserAnswers();
    EXPECT_TRUE(answersOf(w->scores(), 5).isEmpty());
    QString first;
    EXPECT_FALSE(w->CheckAllAnswered(first));
    EXPECT_EQ(first, QStringLiteral("5"));
}

TEST_F(PaperWindowTest, DoublyUsedLinksAreRemovedOneAtATime)
{
    TFrmPreviewBase *w
        = openKind(cstBaseTest, makePackage(QStringLiteral("k"), 2, AllKinds, sampleMedia()), ctFirst, 2);
    rc::SimpleGraph *graph = controls<rc::SimpleGraph>(w, "SimGraph").front();
    // Tags 1 and 3 are the left nodes and 2 and 4 the right ones, so all three links join the
    // columns.
    graph->insertLink(graph->findNodeByTag(1), graph->findNodeByTag(2));
    graph->insertLink(graph->findNodeByTag(1), graph->findNodeByTag(4));
    graph->insertLink(graph->findNodeByTag(3), graph->findNodeByTag(4));
    // Node 1 and node 4 carry two links each: one link goes per check, the last drawn first.
    w->ValidateLinks(graph);
    EXPECT_EQ(graph->links().size(), 2u);
    // The last drawn link, 3–4, is the one removed.
    EXPECT_FALSE(graph->hasLink(3, 4));
    EXPECT_EQ(
        boxes.texts(), QStringList {QStringLiteral("请用线连接左右椭圆上！（注意：连接两个你认为有关系的椭圆）")});
    // After AddLinkClick only 1–2 remains, since 1–4 still shared node 1 with it. The graph is
    // then in link-insertion mode.
    w->AddLinkClick(graph);
    EXPECT_EQ(graph->links().size(), 1u);
    EXPECT_TRUE(graph->hasLink(1, 2));
    EXPECT_EQ(graph->commandMode(), rc::SimpleGraph::cmInsertLink);
    // A sound link is left alone.
    boxes.clear();
    w->ValidateLinks(graph);
    EXPECT_EQ(graph->links().size(), 1u);
    EXPECT_TRUE(boxes.texts().isEmpty());
}
