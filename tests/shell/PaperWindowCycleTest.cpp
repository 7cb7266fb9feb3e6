// Papers answered through the real paper window, end to end against the local platform: a
// download cycle stores the paper, the material list opens it with the program's opener, the
// student answers with the page's own controls, commits and closes the window, and the result
// goes up: as the window closes when online, else with the next upload cycle.
#include "tests/support/CycleFixture.h"
#include "tests/support/PaperWindowInput.h"

#include "client/browse/MyKejian.h"
#include "client/browse/PaperOpenerSeam.h"
#include "client/data/CommonNet.h"
#include "client/data/DataInterface.h"
#include "client/data/Global.h"
#include "client/papers/PreviewBaseFrm.h"
#include "client/papers/PreviewBasicTestFrm.h"
#include "client/papers/PreviewCompreTestFrm.h"
#include "client/papers/PreviewHistoryRecordFrm.h"
#include "client/review/TestResult.h"
#include "client/shell/Entry.h"
#include "client/shell/MaterialFlow.h"
#include "client/widgets/ClickLabel.h"
#include "client/widgets/RichInsert.h"
#include "platform/richcontrols/FillBlankEdit.h"
#include "platform/richcontrols/ImageButton.h"
#include "platform/richview/Item.h"
#include "platform/richview/RichView.h"
#include "platform/winui/Fonts.h"
#include "tools/testplatform/UploadRoutes.h"

#include <QFile>
#include <QTableView>
#include <QTest>

using namespace cycles_test;
using namespace paper_input;

namespace {

// These are the exact texts of the two message boxes compared with boxes.texts(). A comprehensive
// test asks this question, and the answer No keeps the student on the paper.
const QString kUnfinishedQuestion = QStringLiteral("试卷未做完, 是否交卷");
// A basic test shows this refusal instead of asking, and gives no way to commit.
const QString kUnfinishedRefusal = QStringLiteral("你的试卷还没有做完, 暂时不能交卷");

// A second-format basic test: the sample attempt paper without its written question (a basic
// test shows no box for one), column 2 in the package header.
QByteArray basicTestPaper()
{
    // CORVELLO_SOURCE_DIR is a build definition pointing at the source tree. When the file can't
    // be opened, an empty array is returned.
    QFile f(QStringLiteral(CORVELLO_SOURCE_DIR "/tests/papers/data/attempt.xml"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = f.readAll().split('\n');
    // Removes every line that carries ExciseIndex="5". This relies on that question sitting on
    // lines of its own in the sample file.
    lines.removeIf([](const QByteArray &line) { return line.contains("ExciseIndex=\"5\""); });
    // Renames the title to the one published for KJ-2002 in the second format's test.
    return lines.join('\n').replace("第二单元基础测试", "第三单元基础测试");
}

// The declaration check is non-fatal, so the caller still gets the rest of the data. On a
// mismatch, only the first 80 characters are printed.
QString sentData(const testplatform::Request &post)
{
    const QString declaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    const QString data = post.formValue(QStringLiteral("Data"));
    EXPECT_TRUE(data.startsWith(declaration)) << data.left(80).toStdString();
    return data.mid(declaration.size());
}

class PaperWindowCycleTest : public CycleFixture {
protected:
    // Fonts, pictures and the data interface are set up before any list or window opens. The
    // material flow is installed last.
    PaperWindowCycleTest()
    {
        winui::installFontSubstitutes();
        shell_testing::linkPictures(dir.path());
        initDataInterface();
        installMaterialFlow();
    }
    ~PaperWindowCycleTest() override
    {
        // Windows are deleted first, through guarded pointers, so a window that has already closed
        // and deleted itself is null here. Deferred deletes are then flushed before the lists go
        // away and the data interface is finalized last.
        for (const QPointer<QWidget> &w : windows)
            delete w.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        lists.clear();
        // Resets the program-wide opener so that a later test does not reach this fixture's setup.
        paperOpener() = nullptr;
        finalizeDataInterface();
    }

    // Opens the paper with that title from the paper list, as a double click does.
    TFrmPreviewBase *openPaperFromList(const QString &title)
    {
        // Shows the paper list and walks its rows until EP_Title matches. The loop stops with the
        // current row on the match, which the double-click handler then opens.
        auto list = std::make_unique<TfrmMyKejian>(STPaper);
        list->show();
        shell_testing::processPending();
        bool found = false;
        for (int r = 0; r < list->qryData.recordCount() && !found; ++r) {
            list->qryData.moveTo(r);
            found = list->qryData.field(QStringLiteral("EP_Title")).asString() == title;
        }
        // A missing title fails the test and returns nullptr. The result is also nullptr when the
        // opened form is not a paper window.
        EXPECT_TRUE(found) << title.toStdString();
        if (!found)
            return nullptr;
        list->OnDblClickPaperData(list->FFraData->DBGrid1);
        auto *w = qobject_cast<TFrmPreviewBase *>(list->curTestForm.data());
        if (w)
            windows.push_back(w);
        // The list is kept alive until the fixture ends, because the window opened from it is read
        // through its curTestForm.
        lists.push_back(std::move(list));
        return w;
    }

    // Opens a stored courseware test through the program's opener, as a homework exercise
    // naming it does (the courseware list leaves test columns out).
    TFrmPreviewBase *openCourseware(const QString &fileId)
    {
        // Builds the open request from the stored courseware row: the local file name, the column
        // type and the download date. The request's ct is derived from the file name by
        // CswTypeOfFileName.
        db::Recordset row;
        EXPECT_TRUE(row.open(conn(), QStringLiteral("select * from CswFiles where FileId=:f and UserId='student1'"),
            {{QStringLiteral("f"), fileId}}));
        if (row.isEmpty())
            return nullptr;
        row.first();
        PaperOpenRequest request;
        request.fileName = row.field(QStringLiteral("LocalFileName")).asString();
        request.columnType = row.field(QStringLiteral("ColumnType")).asInteger();
        request.ct = CswTypeOfFileName(request.fileName);
        request.publishDate = row.field(QStringLiteral("FTPDownDate")).asString();
        request.fileId = fileId;
        // The fixture's main window is given as the calling form.
        request.callFormHandle = mainWindow.handle();
        // Calls whatever opener is installed program-wide. The destructor clears it again.
        auto *w = qobject_cast<TFrmPreviewBase *>(paperOpener()(request));
        if (w)
            windows.push_back(w);
        return w;
    }

    // The clock's timer firing, as a second passes.
    static void tick(TFrmPreviewBase &w, int seconds)
    {
        // Calls the timer handler directly, once per second asked for. The counts are therefore
        // fixed, and the cost checks below still use at least, not equal.
        for (int i = 0; i < seconds; ++i)
            w.timeKaoShiTimer();
    }

    // Closes through the window's close label while the machine is offline, so the result
    // waits for the next upload cycle instead of going up at once.
    void closeOffline(TFrmPreviewBase *w)
    {
        // Closing may delete the window, so the guard is checked rather than the raw pointer. The
        // network check reports offline only for the close and is set back to online afterwards,
        // so later steps run online.
        const QPointer<TFrmPreviewBase> guard(w);
        setNetworkCheck([] { return false; });
        QTest::mouseClick(w->closeLabel(), Qt::LeftButton);
        shell_testing::processPending();
        // Flushes deleteLater, so a window that deletes itself on close is gone before the guard
        // is read. A window that survives must at least be hidden.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        setNetworkCheck([] { return true; });
        if (guard) {
            EXPECT_FALSE(guard->isVisible());
        }
    }

    // These are the lists that opened windows and are kept alive until the fixture ends.
    std::vector<std::unique_ptr<TfrmMyKejian>> lists;
    // These are guarded pointers to every window opened, deleted in the destructor.
    std::vector<QPointer<QWidget>> windows;
};

// A composed paper with a choice, a fill-in and a written question: a comprehensive test,
// closed offline.
TEST_F(PaperWindowCycleTest, DownloadedPaperAnsweredInTheWindowIsReviewedAndUploaded)
{
    signIn();
    runDownloadCycle();
    // The downloaded paper 9002 is stored with column type 5. It has to open as a comprehensive
    // test window.
    ASSERT_EQ(count(QStringLiteral("select count(*) from Papers where EP_Code=9002 and ColumnType=5")), 1);

    TFrmPreviewBase *w = openPaperFromList(QStringLiteral("示例试卷二"));
    ASSERT_TRUE(w);
    ASSERT_TRUE(dynamic_cast<TFrmPreviewCompreTest *>(w));
    ASSERT_TRUE(w->clockRunning());
    rv::RichView &page = *w->page();
    // Controls are found on the page by name. There are 4 choice buttons across the choice
    // question, 2 blanks of the fill-in, and 1 written-answer box.
    const QList<rc::ImageButton *> choices = pageControls<rc::ImageButton>(page, ChoiseName);
    const QList<rc::FillBlankEdit *> blanks = pageControls<rc::FillBlankEdit>(page, FillBlankName);
    const QList<rv::RichView *> written = pageControls<rv::RichView>(page, QStringLiteral("UserAnswer"));
    ASSERT_EQ(choices.size(), 4);
    ASSERT_EQ(blanks.size(), 2);
    ASSERT_EQ(written.size(), 1);

    // B, a click on A and a second one taking it back, and the first blank.
    click(page, choices[1]);
    // A second click on A takes it back, while B stays on.
    click(page, choices[0]);
    click(page, choices[0]);
    EXPECT_TRUE(choices[1]->isOn());
    EXPECT_FALSE(choices[0]->isOn());
    type(page, blanks[0], QStringLiteral("叶绿体"));
    // 40 seconds pass on the clock before the first commit.
    tick(*w, 40);

    // Unfinished: the window asks, and No returns to the paper with the clock running.
    boxes.setAnswer(win::IdNo);
    QTest::mouseClick(w->commitLabel(), Qt::LeftButton);
    EXPECT_EQ(boxes.texts(), QStringList {kUnfinishedQuestion});
    EXPECT_EQ(w->PaperMode, 0);
    EXPECT_TRUE(w->clockRunning());

    boxes.clear();
    // The answer Ok is set only to cover any box. With every question answered, none is expected
    // at the commit below.
    boxes.setAnswer(win::IdOk);
    // The surrounding spaces are dropped by the time the answer is sent: the upload shows 二氧化碳.
    type(page, blanks[1], QStringLiteral(" 二氧化碳 "));
    type(page, written[0], QStringLiteral("随手关灯，少开空调。"));
    // 40 + 25 = 65 ticks, which is why the cost checked below is at least 65 seconds.
    tick(*w, 25);
    QTest::mouseClick(w->commitLabel(), Qt::LeftButton);
    // After the commit, PaperMode is 2 and the clock stops.
    ASSERT_EQ(w->PaperMode, 2) << boxes.texts().join('|').toStdString();
    EXPECT_FALSE(w->clockRunning());
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();
    // The clock's time of day is the elapsed time, so milliseconds since midnight divided by 1000
    // give the cost in seconds.
    const int costSeconds = w->clockValue().msecsSinceStartOfDay() / 1000;
    EXPECT_GE(costSeconds, 65);
    // The choice right, one blank of two: the objective score the page shows.
    EXPECT_DOUBLE_EQ(w->scores().FPoint, 7.0);
    // Locked after the commit: a click changes nothing.
    click(page, choices[2]);
    // Choice buttons are locked after the commit, so a click leaves them off.
    EXPECT_FALSE(choices[2]->isOn());

    // Enters 4 as the self-assessed score for the written question, which sets FZGPoint.
    typeSelfScore(page, QStringLiteral("4"), true);
    EXPECT_DOUBLE_EQ(w->scores().FZGPoint, 4.0);

    // Closing offline saves the result but sends nothing on the paper route.
    closeOffline(w);
    EXPECT_EQ(platform.requestCount(QString::fromLatin1(testplatform::kUploadPaperPath)), 0);
    db::Recordset saved;
    // The saved row adds up: KGScores 7 + ZGScores 4 = Scores 11. Point 15 is three questions of 5
    // each.
    ASSERT_TRUE(saved.open(conn(), QStringLiteral("select * from TestResult where FileId='9002'")));
    ASSERT_EQ(saved.recordCount(), 1);
    EXPECT_EQ(saved.field(QStringLiteral("TestType")).asInteger(), 1);
    EXPECT_EQ(saved.field(QStringLiteral("ColumnType")).asInteger(), 5);
    EXPECT_DOUBLE_EQ(saved.field(QStringLiteral("KGScores")).asFloat(), 7.0);
    EXPECT_DOUBLE_EQ(saved.field(QStringLiteral("ZGScores")).asFloat(), 4.0);
    EXPECT_DOUBLE_EQ(saved.field(QStringLiteral("Scores")).asFloat(), 11.0);
    EXPECT_DOUBLE_EQ(saved.field(QStringLiteral("Point")).asFloat(), 15.0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Papers where EP_Code=9002 and CStatus=1")), 1);

    // Reviewed from the test records: the answer file brings the answers back, locked, and
    // the transcript holds both scores.
    TfrmTestResult records;
    // The test records list shows the one saved result. DisplayCsw opens the result on the current
    // row for review.
    records.show();
    shell_testing::processPending();
    ASSERT_EQ(records.adoTestResult.recordCount(), 1);
    records.adoTestResult.moveTo(0);
    auto *review = qobject_cast<TFrmPreviewBase *>(records.DisplayCsw());
    ASSERT_TRUE(review);
    windows.push_back(review);
    rv::RichView &reviewed = *review->page();
    // Choice states are read as image indexes, where 1 means chosen. A blank or box that can still
    // be edited gets " (open)" appended, and no entry is expected to carry it.
    QStringList shown;
    for (const rc::ImageButton *b : pageControls<rc::ImageButton>(reviewed, ChoiseName))
        shown << QString::number(b->imageIndex());
    for (const rc::FillBlankEdit *e : pageControls<rc::FillBlankEdit>(reviewed, FillBlankName))
        shown << e->text() + (e->isEnabled() ? QStringLiteral(" (open)") : QString());
    for (const rv::RichView *box : pageControls<rv::RichView>(reviewed, QStringLiteral("UserAnswer")))
        shown << box->document().plainText() + (box->isReadOnly() ? QString() : QStringLiteral(" (open)"));
    // The second blank comes back trimmed, as it was saved.
    EXPECT_EQ(shown, QStringList({"0", "1", "0", "0", "叶绿体", "二氧化碳", "随手关灯，少开空调。"}));
    // Rows 1 to 3 of the transcript table hold, in column 2, the objective score, the subjective
    // score and the total.
    const rv::TableItem *transcript = reviewed.document().itemTable(transcriptItem(reviewed));
    ASSERT_TRUE(transcript);
    EXPECT_EQ(transcript->cellText(1, 2), QStringLiteral("7"));
    EXPECT_EQ(transcript->cellText(2, 2), QStringLiteral("4"));
    EXPECT_EQ(transcript->cellText(3, 2), QStringLiteral("11"));

    // The result saved offline goes up in this cycle.
    runUploadCycle();

    const QList<testplatform::Request> posts = platform.requests(QString::fromLatin1(testplatform::kUploadPaperPath));
    ASSERT_EQ(posts.size(), 1);
    // The cost sent is the window's clock in seconds. The written question's StandardAnswer
    // element is empty.
    EXPECT_EQ(sentData(posts.first()).toStdString(),
        QStringLiteral("<UploadEP><UserId>yz_10001</UserId><Ep_Code>9002</Ep_Code><CostTime>%1</CostTime><QesList>"
                       "<QesInfo><Code>90021</Code><Point>5</Point><Subitem>0</Subitem>"
                       "<TestAnswer><![CDATA[B]]></TestAnswer><StandardAnswer><![CDATA[B]]></StandardAnswer>"
                       "</QesInfo><QesInfo><Code>90022</Code><Point>5</Point><Subitem>0</Subitem>"
                       "<TestAnswer><![CDATA[叶绿体,二氧化碳]]></TestAnswer>"
                       "<StandardAnswer><![CDATA[叶绿体,氧气_O2]]></StandardAnswer></QesInfo>"
                       "<QesInfo><Code>90023</Code><Point>5</Point><Subitem>0</Subitem>"
                       "<TestAnswer><![CDATA[随手关灯，少开空调。]]></TestAnswer><StandardAnswer></StandardAnswer>"
                       "</QesInfo></QesList></UploadEP>")
            .arg(costSeconds)
            .toStdString());
    // After the cycle, no result or detail row is left waiting for upload.
    EXPECT_EQ(count(QStringLiteral("select count(*) from TestResult where IsUploaded<>1")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TestDetail where IsUploaded<>1")), 0);
    // No message box was raised anywhere in the run.
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();
}

// A courseware basic test of the second format: refused while unfinished, committed, saved
// on closing, reviewed from the test records, and sent by the next upload cycle.
TEST_F(PaperWindowCycleTest, SecondFormatTestAnsweredInTheWindowIsReviewedAndUploaded)
{
    const QString fileId = QStringLiteral("KJ-2002");
    signIn();
    publishCourseware(fileId, QStringLiteral("sample/unit3.mer"), QStringLiteral("sample@unit3.mer"),
        QStringLiteral("第三单元基础测试"),
        merPackage(fileId, QStringLiteral("M3002"), QStringLiteral("第三单元基础测试"), basicTestPaper()));
    runDownloadCycle();

    // The column type 2 stored for the courseware comes from the package header.
    EXPECT_EQ(scalar(QStringLiteral("select ColumnType from CswFiles where FileId=:f"), {{QStringLiteral("f"), fileId}})
                  .toInt(),
        2);
    TFrmPreviewBase *w = openCourseware(fileId);
    ASSERT_TRUE(w);
    ASSERT_TRUE(dynamic_cast<TFrmPreviewBasicTest *>(w));
    // A second-format test has to carry a test object. The scores and the error set checked after
    // the commit are read from it.
    ASSERT_EQ(w->ct, ctSecond);
    ASSERT_TRUE(w->FTestObj);
    rv::RichView &page = *w->page();
    // Question 1 and the composite's first part; the fill-ins of 2 and of the composite's
    // third part (after a line-matching part); the true/false items of 3.
    const QList<rc::ImageButton *> choices = pageControls<rc::ImageButton>(page, ChoiseName);
    const QList<rc::FillBlankEdit *> blanks = pageControls<rc::FillBlankEdit>(page, FillBlankName);
    const QList<rc::ImageButton *> judges = pageControls<rc::ImageButton>(page, JgChoiseName);
    // There are 6 choice buttons, 4 blanks and 3 true/false buttons on the page.
    ASSERT_EQ(choices.size(), 6);
    ASSERT_EQ(blanks.size(), 4);
    ASSERT_EQ(judges.size(), 3);

    // Choices 0 and 2 make question 1's answer AC, which the upload shows is right.
    click(page, choices[0]);
    click(page, choices[2]);
    type(page, blanks[0], QStringLiteral("2"));
    type(page, blanks[1], QStringLiteral("二"));
    // The full-width digit is still accepted: question 2 scores 6 of 6 against the standard answer
    // [1].
    type(page, blanks[2], QStringLiteral("[１]"));
    click(page, choices[5]);
    // The inner space is still accepted: the composite's third part scores 4 of 4 against 北京.
    type(page, blanks[3], QStringLiteral("北 京"));
    // 30 seconds pass on the clock before the first commit.
    tick(*w, 30);

    // The true/false items untouched: refused, the clock runs on.
    QTest::mouseClick(w->commitLabel(), Qt::LeftButton);
    // A basic test refuses the commit while the true/false items are unanswered. PaperMode stays
    // at 0.
    EXPECT_EQ(boxes.texts(), QStringList {kUnfinishedRefusal});
    EXPECT_EQ(w->PaperMode, 0);
    EXPECT_TRUE(w->clockRunning());

    boxes.clear();
    // One click sets a true/false button to 对 and a second click turns it to 错. The review reads
    // these as image indexes 1 and 2, and the upload sends 对,错,错.
    click(page, judges[0]);
    for (int i = 1; i <= 2; ++i) {
        click(page, judges[i]);
        click(page, judges[i]);
    }
    // 30 + 12 = 42 ticks, hence the cost of at least 42 seconds.
    tick(*w, 12);
    QTest::mouseClick(w->commitLabel(), Qt::LeftButton);
    ASSERT_EQ(w->PaperMode, 2) << boxes.texts().join('|').toStdString();
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();
    const int costSeconds = w->clockValue().msecsSinceStartOfDay() / 1000;
    EXPECT_GE(costSeconds, 42);
    // Every part right but one true/false item of three.
    EXPECT_EQ(w->FTestObj->testInfo.KGScores, 20.0f);
    ASSERT_EQ(w->FTestObj->ErrorSet.size(), 1);
    EXPECT_EQ(w->FTestObj->ErrorSet[0].Id, 3);
    // Blanks are disabled after the commit.
    EXPECT_FALSE(blanks[0]->isEnabled());

    closeOffline(w);
    // The saved result's PKID is the test id that the upload has to carry.
    const QString testId = scalar(QStringLiteral("select PKID from TestResult where FileId=:f"),
        {{QStringLiteral("f"),
            fileId}}).toString();
    ASSERT_FALSE(testId.isEmpty());
    // Closing marks the courseware row's CStatus as 1.
    EXPECT_EQ(
        scalar(QStringLiteral("select CStatus from CswFiles where FileId=:f"), {{QStringLiteral("f"), fileId}}).toInt(),
        1);

    // Reviewed from the test records: the answers back in their controls, locked, with a
    // result box for every scored question and part.
    TfrmTestResult records;
    records.show();
    shell_testing::processPending();
    bool found = false;
    // Moves the records list to the row for this result, so that DisplayCsw opens it.
    for (int r = 0; r < records.adoTestResult.recordCount() && !found; ++r) {
        records.adoTestResult.moveTo(r);
        found = records.adoTestResult.field(QStringLiteral("PKID")).asString() == testId;
    }
    ASSERT_TRUE(found);
    auto *review = qobject_cast<TFrmPreviewBase *>(records.DisplayCsw());
    ASSERT_TRUE(review);
    windows.push_back(review);
    // A recorded result opens in the history record window, with the score of 20.
    ASSERT_TRUE(dynamic_cast<TFrmPreviewHistoryRecord *>(review));
    ASSERT_TRUE(review->FTestObj);
    EXPECT_EQ(review->FTestObj->testInfo.Score, 20.0f);
    rv::RichView &reviewed = *review->page();
    QStringList texts;
    for (const rc::FillBlankEdit *e : pageControls<rc::FillBlankEdit>(reviewed, FillBlankName)) {
        texts << e->text();
        EXPECT_FALSE(e->isEnabled());
    }
    EXPECT_EQ(texts,
        QStringList({QStringLiteral("2"), QStringLiteral("二"), QStringLiteral("[１]"), QStringLiteral("北 京")}));
    QList<int> states;
    for (const rc::ImageButton *b : pageControls<rc::ImageButton>(reviewed, ChoiseName))
        states << b->imageIndex();
    for (const rc::ImageButton *b : pageControls<rc::ImageButton>(reviewed, JgChoiseName))
        states << b->imageIndex();
    // The six choice states are 1,0,1,0,0,1, that is A and C, then B for the composite part. The
    // three true/false states are 1,2,2.
    EXPECT_EQ(states, QList<int>({1, 0, 1, 0, 0, 1, 1, 2, 2}));
    // There are five result boxes: questions 1 to 3 and the composite's parts 1 and 3, the same
    // five that have detail rows in the upload.
    EXPECT_EQ(pageControls<rv::RichView>(reviewed, QStringLiteral("ResultBox")).size(), 5);

    // Clears the request log so that only this cycle's posts are counted.
    platform.clearLog();
    runUploadCycle();
    // This courseware result goes through the general upload route, in exactly one post.
    const QList<testplatform::Request> posts = platform.requests(QString::fromLatin1(testplatform::kUploadPath));
    ASSERT_EQ(posts.size(), 1);
    db::Recordset saved;
    ASSERT_TRUE(saved.open(
        conn(), QStringLiteral("select TestTime from TestResult where PKID=:t"), {{QStringLiteral("t"), testId}}));
    // The test time is read back from the saved row, because it is set inside the window when the
    // result is saved.
    const QString testTime
        = saved.field(QStringLiteral("TestTime")).asDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Builds one TestDetail item from the given values. Zkg is 1 in every item here, and the two
    // answers are inserted in a single arg call after the numbered fields.
    const auto detail = [&testId](int id, int parent, int ability, int difficulty, int important, int point, int score,
                            int type, const QString &answer, const QString &standard) {
        return QStringLiteral(
                   "<Item><UserId>yz_10001</UserId><TestResultID>%1</TestResultID><QestionID>%2</QestionID>"
                   "<ParentQestionID>%3</ParentQestionID><Ability>%4</Ability><Difficulty>%5</Difficulty>"
                   "<Important>%6</Important><Point>%7</Point><Score>%8</Score><QestionType>%9</QestionType>")
                   .arg(testId)
                   .arg(id)
                   .arg(parent)
                   .arg(ability)
                   .arg(difficulty)
                   .arg(important)
                   .arg(point)
                   .arg(score)
                   .arg(type)
            + QStringLiteral("<Zkg>1</Zkg><UserAnswer><![CDATA[%1]]></UserAnswer><TestAnswer><![CDATA[%2]]>"
                             "</TestAnswer></Item>")
                  .arg(answer, standard);
    };
    // Builds one Knowledge item. The subject is fixed at 3.
    const auto knowledge = [](int id, const QString &title, int tests, int correct) {
        return QStringLiteral("<Item><UserId>yz_10001</UserId><KnowledgeId>%1</KnowledgeId><Subject>3</Subject>"
                              "<Title><![CDATA[%2]]></Title><TestCount>%3</TestCount><CorrectCount>%4</CorrectCount>"
                              "<ErrorCount></ErrorCount></Item>")
            .arg(id)
            .arg(title)
            .arg(tests)
            .arg(correct);
    };
    // Builds one Ability item for subject 3.
    const auto ability = [](int index, int tests, int correct) {
        return QStringLiteral("<Item><UserId>yz_10001</UserId><Subject>3</Subject><AbilityIndex>%1</AbilityIndex>"
                              "<AbilityName></AbilityName><TestCount>%2</TestCount><CorrectCount>%3</CorrectCount>"
                              "</Item>")
            .arg(index)
            .arg(tests)
            .arg(correct);
    };
    // The composite's own row stays home, and a basic test's track waits for its remedy.
    const QString expected
        = QStringLiteral("<Upload><TestResult><Test><UserId>yz_10001</UserId><Grade>7</Grade><FileId>unit3.mer</FileId>"
                         "<Subject>3</Subject><ColumnType>2</ColumnType><Version>1</Version>"
                         "<Title><![CDATA[第三单元基础测试]]></Title><FileName>unit3.mer</FileName>"
                         "<TestTime>%1</TestTime><CostTime>%2</CostTime><Point>21</Point><Score>20</Score>"
                         "<TestID >%3</TestID></Test></TestResult><TestDetail>")
              .arg(testTime)
              .arg(costSeconds)
              .arg(testId)
        + detail(1, -1, 1, 2, 3, 4, 4, 1, QStringLiteral("AC"), QStringLiteral("AC"))
        + detail(2, -1, 2, 1, 1, 6, 6, 2, QStringLiteral("2,二,[１]"), QStringLiteral("2,2_二,[1]"))
        + detail(3, -1, 1, 1, 1, 3, 2, 3, QStringLiteral("对,错,错"), QStringLiteral("对,错,对"))
        + detail(1, 6, 2, 2, 1, 4, 4, 1, QStringLiteral("B"), QStringLiteral("B"))
        + detail(3, 6, 3, 1, 1, 4, 4, 2, QStringLiteral("北 京"), QStringLiteral("北京"))
        + QStringLiteral("</TestDetail><Knowledge>") + knowledge(10001, QStringLiteral("有理数"), 2, 1)
        + knowledge(10002, QStringLiteral("数轴 与 原点"), 1, 1) + knowledge(10003, QStringLiteral("绝对值"), 2, 2)
        + knowledge(10005, QStringLiteral("读图"), 1, 1) + QStringLiteral("</Knowledge><Ability>") + ability(1, 2, 1)
        + ability(2, 2, 2) + ability(3, 1, 1) + QStringLiteral("</Ability><Questions></Questions></Upload>");
    // Point 21 = 4 + 6 + 3 + 4 + 4, and Score 20 = 4 + 6 + 2 + 4 + 4. The composite's parts carry
    // ParentQestionID 6. Ability 1 covers questions 1 and 3, giving 2 tests with 1 correct because
    // question 3 has an error. Ability 2 covers question 2 and part 1, giving 2 of 2, and ability
    // 3 covers part 3, giving 1 of 1.
    EXPECT_EQ(sentData(posts.first()).toStdString(), expected.toStdString());
    // After the cycle, no row in these three tables is left waiting for upload.
    for (const char *table : {"TestResult", "KnowledgeToUpload", "AbilityToUpload"})
        EXPECT_EQ(count(QStringLiteral("select count(*) from %1 where IsUploaded<>1").arg(QLatin1String(table))), 0)
            << table;
    // No message box was raised anywhere in the run.
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();
}

// Online, the window sends the result as it closes: a basic test, refused while a question
// is unanswered.
TEST_F(PaperWindowCycleTest, BasicTestClosedOnlineIsSentAtOnce)
{
    signIn();
    runDownloadCycle();
    TFrmPreviewBase *w = openPaperFromList(QStringLiteral("示例试卷一"));
    ASSERT_TRUE(w);
    // The paper titled 示例试卷一 opens as a basic test window.
    ASSERT_TRUE(dynamic_cast<TFrmPreviewBasicTest *>(w));
    rv::RichView &page = *w->page();
    const QList<rc::ImageButton *> choices = pageControls<rc::ImageButton>(page, ChoiseName);
    const QList<rc::FillBlankEdit *> blanks = pageControls<rc::FillBlankEdit>(page, FillBlankName);
    ASSERT_EQ(choices.size(), 4);
    ASSERT_EQ(blanks.size(), 2);
    // Only the choice is answered, so the commit is refused and PaperMode stays at 0.
    click(page, choices[1]);
    QTest::mouseClick(w->commitLabel(), Qt::LeftButton);
    EXPECT_EQ(boxes.texts(), QStringList {kUnfinishedRefusal});
    EXPECT_EQ(w->PaperMode, 0);

    boxes.clear();
    type(page, blanks[0], QStringLiteral("叶绿体"));
    // O2 matches the second accepted answer of 氧气_O2, giving full marks of 10.
    type(page, blanks[1], QStringLiteral("O2"));
    tick(*w, 5);
    QTest::mouseClick(w->commitLabel(), Qt::LeftButton);
    ASSERT_EQ(w->PaperMode, 2) << boxes.texts().join('|').toStdString();
    EXPECT_DOUBLE_EQ(w->scores().FPoint, 10.0);
    const int costSeconds = w->clockValue().msecsSinceStartOfDay() / 1000;

    // The network check is not overridden here, unlike in closeOffline. The window is deleted on
    // close, which the guard shows.
    const QPointer<TFrmPreviewBase> guard(w);
    QTest::mouseClick(w->closeLabel(), Qt::LeftButton);
    shell_testing::processPending();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
    const QList<testplatform::Request> posts = platform.requests(QString::fromLatin1(testplatform::kUploadPaperPath));
    // There is exactly one post on the paper route, made during the close itself.
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(sentData(posts.first()).toStdString(),
        QStringLiteral("<UploadEP><UserId>yz_10001</UserId><Ep_Code>9001</Ep_Code><CostTime>%1</CostTime><QesList>"
                       "<QesInfo><Code>90011</Code><Point>5</Point><Subitem>0</Subitem>"
                       "<TestAnswer><![CDATA[B]]></TestAnswer><StandardAnswer><![CDATA[B]]></StandardAnswer>"
                       "</QesInfo><QesInfo><Code>90012</Code><Point>5</Point><Subitem>0</Subitem>"
                       "<TestAnswer><![CDATA[叶绿体,O2]]></TestAnswer>"
                       "<StandardAnswer><![CDATA[叶绿体,氧气_O2]]></StandardAnswer></QesInfo></QesList></UploadEP>")
            .arg(costSeconds)
            .toStdString());
    // The close also leaves no result waiting for upload.
    EXPECT_EQ(count(QStringLiteral("select count(*) from TestResult where IsUploaded<>1")), 0);
    // The basic test's link waits for a remedy test.
    EXPECT_EQ(count(QStringLiteral("select count(*) from TestTrack where TestID2 is null")), 1);
    // No message box was raised anywhere in the run.
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();
}

// The sample platform's material as a new student meets it: each courseware opens from the
// list as a page with content below its title, the first with a picture; the homework opens
// its exercise, a basic test answered with the page's own controls, committed with full marks
// and closed, and the homework list then reads it completed.
TEST_F(PaperWindowCycleTest, SampleCoursewareShowsContentAndTheSampleHomeworkIsCompleted)
{
    signIn();
    runDownloadCycle();

    // The courseware list holds exactly the two sample courseware rows.
    auto coursewareList = std::make_unique<TfrmMyKejian>(STKejian);
    coursewareList->show();
    shell_testing::processPending();
    ASSERT_EQ(coursewareList->qryData.recordCount(), 2);
    for (int r = 0; r < 2; ++r) {
        coursewareList->qryData.moveTo(r);
        const QString title = coursewareList->qryData.field(QStringLiteral("Title")).asString();
        SCOPED_TRACE(title.toStdString());
        // Opens the current row, as a double click does.
        coursewareList->OnDblClickKejianData(coursewareList->FFraData->DBGrid1);
        auto *w = qobject_cast<TFrmPreviewBase *>(coursewareList->curTestForm.data());
        ASSERT_TRUE(w);
        windows.push_back(w);
        const rv::Document &doc = w->page()->document();
        // Once the title is removed and the whitespace simplified, at least 40 characters of text
        // have to remain.
        EXPECT_GE(doc.plainText().remove(title).simplified().size(), 40) << doc.plainText().toStdString();
        int pictures = 0;
        for (int i = 0; i < doc.itemCount(); ++i)
            pictures += doc.itemKind(i) == rv::ItemKind::Picture ? 1 : 0;
        // Only 示例课件一 holds a picture item, and exactly one.
        EXPECT_EQ(pictures, title == QStringLiteral("示例课件一") ? 1 : 0);
    }
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();

    // Before any attempt, the homework list has one row, shown as 未完成.
    auto homeworkList = std::make_unique<TfrmMyKejian>(STHomework);
    homeworkList->show();
    shell_testing::processPending();
    ASSERT_EQ(homeworkList->qryData.recordCount(), 1);
    EXPECT_EQ(homeworkList->FFraData->cellText(0, QStringLiteral("CStatus")), QStringLiteral("未完成"));
    // The homework opens its exercise as a basic test window.
    homeworkList->OnDblHomeworkClick(homeworkList->FFraData->DBGrid1);
    auto *w = qobject_cast<TFrmPreviewBase *>(homeworkList->curTestForm.data());
    ASSERT_TRUE(w);
    windows.push_back(w);
    ASSERT_TRUE(dynamic_cast<TFrmPreviewBasicTest *>(w));
    rv::RichView &page = *w->page();
    const QList<rc::ImageButton *> choices = pageControls<rc::ImageButton>(page, ChoiseName);
    const QList<rc::FillBlankEdit *> blanks = pageControls<rc::FillBlankEdit>(page, FillBlankName);
    ASSERT_EQ(choices.size(), 4);
    ASSERT_EQ(blanks.size(), 2);
    click(page, choices[1]);
    // These answers give full marks of 10.
    type(page, blanks[0], QStringLiteral("-3"));
    type(page, blanks[1], QStringLiteral("1.5"));
    tick(*w, 20);
    QTest::mouseClick(w->commitLabel(), Qt::LeftButton);
    ASSERT_EQ(w->PaperMode, 2) << boxes.texts().join('|').toStdString();
    EXPECT_DOUBLE_EQ(w->scores().FPoint, 10.0);
    // Closing offline saves the result without sending it.
    closeOffline(w);

    // Homework 7001 is marked done, and one result exists for the courseware that the homework
    // names, found through Homework.FileName and CswFiles.FileId.
    EXPECT_EQ(count(QStringLiteral("select count(*) from Homework where PKID=7001 and CStatus=1")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TestResult where FileId=(select FileId from CswFiles where "
                                   "FileName=(select FileName from Homework where PKID=7001))")),
        1);
    // The list that was already open now shows the row as 已完成, without being reopened.
    EXPECT_EQ(homeworkList->FFraData->cellText(0, QStringLiteral("CStatus")), QStringLiteral("已完成"));
    // No message box was raised anywhere in the run.
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();
}

} // namespace
