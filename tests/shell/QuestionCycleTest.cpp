/*
 * Drives the question window through one full round: a question with a picture is filled in and
 * submitted, then an answer for it comes down in a download cycle and is opened. The upload hook
 * counts the upload cycles that the submission starts and runs each one at once. Before the answer
 * is opened, the test checks the FTP store, the upload request and the database row. The scripted
 * GetQuestions reply repeats the question's own time, text and attachment name. The row's
 * quesStatus goes from 1 after submitting, to 2 once the reply is stored, to 3 once the reply is
 * opened.
 */
#include "client/data/Global.h"
#include "client/review/Question.h"
#include "client/review/QuestionContent.h"
#include "client/widgets/ClickLabel.h"
#include "platform/base/JetDate.h"
#include "tests/support/CycleFixture.h"
#include "tools/testplatform/SoapService.h"
#include "tools/testplatform/UploadRoutes.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

using namespace cycles_test;

namespace {

// An empty subclass gives these tests their own suite name on the shared cycle fixture.
class QuestionCycleTest : public CycleFixture { };

// A question asked with a picture goes up at once, the picture by FTP first; the teacher's
// reply to it comes down in the next cycle and shows in the question's window.
TEST_F(QuestionCycleTest, AskedWithAPictureUploadedAndTheReplyShown)
{
    signIn();
    startFtp();
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    const QString source = dir.file(QStringLiteral("outside/q.png"));
    // QImage::save does not create folders, so the folder for the picture is made first.
    QDir().mkpath(QFileInfo(source).absolutePath());
    ASSERT_TRUE(picture.save(source, "PNG"));

    int cycles = 0;
    // The hook counts and runs the cycle at once. It is cleared after the form's scope ends, so
    // the lambda and its references to locals do not outlive this test.
    TfrmQuestion::uploadStarter() = [&] {
        ++cycles;
        runUploadCycle();
    };
    {
        // The form lives in its own scope, so it is destroyed before the hook is cleared and
        // before the results are checked.
        TfrmQuestion form;
        form.show();
        shell_testing::processPending();
        form.lblMyAskClick();
        // Subject index 3 matches the <Subject>3</Subject> that the scripted reply below sends
        // back.
        form.cbbSubject->setCurrentIndex(3);
        form.memContent->setPlainText(QStringLiteral("这道三角形的题怎么做？"));
        form.edtPic->setText(source);
        ASSERT_TRUE(form.RzBmpButton2Click());
    }
    TfrmQuestion::uploadStarter() = nullptr;
    // One submission starts exactly one upload cycle.
    EXPECT_EQ(cycles, 1);
    EXPECT_EQ(boxes.texts(), QStringList({QStringLiteral("提交成功！")}));
    EXPECT_EQ(scalar(QStringLiteral("select quesStatus from Questions where UserId='student1'")).toInt(), 1);

    // The picture on the question server, and its name in the upload.
    const QString attach = scalar(QStringLiteral("select AskAttach from Questions where UserId='student1'")).toString();
    // AskAttach is split on backslashes and its last part is kept: "a\\b\\q1.png" gives "q1.png",
    // and a value with no backslash is kept whole.
    const QString name = attach.section(QLatin1Char('\\'), -1);
    QStringList stored;
    // Every file under the FTP root, in any subfolder, is collected as a path relative to that
    // root.
    for (QDirIterator it(ftp->root(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        stored << QDir(ftp->root()).relativeFilePath(it.next());
    ASSERT_EQ(stored.size(), 1) << stored.join(' ').toStdString();
    EXPECT_TRUE(stored.first().endsWith(QStringLiteral("/question/yz_10001/") + name)) << stored.first().toStdString();
    const QByteArray sent = platform.requests(QString::fromLatin1(testplatform::kUploadPath)).first().body;
    // The form body carries the attachment name percent-encoded, so the name is encoded the same
    // way before the search.
    EXPECT_TRUE(sent.contains(QUrl::toPercentEncoding(name))) << sent.toStdString();

    // The platform answers this question in the next download cycle.
    const QString asked
        = base::fromJetDay(scalar(QStringLiteral("select AskDate from Questions where UserId='student1'")).toDouble())
              .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // AskDate is stored as a day number and is turned back into text here. Because the reply
    // repeats the asking time, text and attachment, the download matches the stored row: the row
    // count afterwards is still one.
    const QString answered = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    soap->add(QStringLiteral("GetQuestions"), [=](const QString &) {
        return QStringLiteral(
            "<DownLoad><Result>0</Result><Questions><Question><AskDate>%1</AskDate>"
            "<Ask>这道三角形的题怎么做？</Ask><Subject>3</Subject><Answer>先画高，再用勾股定理。</Answer>"
            "<AnswerDate>%2</AnswerDate><ReplyAttach>sample/reply1.png</ReplyAttach>"
            "<AskAttach>%3</AskAttach></Question></Questions></DownLoad>")
            .arg(asked, answered, name);
    });
    runDownloadCycle();
    EXPECT_EQ(scalar(QStringLiteral("select quesStatus from Questions where UserId='student1'")).toInt(), 2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Questions where UserId='student1'")), 1);

    TfrmQuestion form;
    form.show();
    shell_testing::processPending();
    ASSERT_EQ(form.ads.recordCount(), 1);
    EXPECT_EQ(form.FFraData->cellText(0, QStringLiteral("quesStatus")), QStringLiteral("未读"));
    form.ads.moveTo(0);
    QString status, reply, askLink, replyLink;
    // OndblClick opens the content dialog modally and blocks. The zero-delay timer fires inside
    // the dialog's event loop, reads its labels and closes it, so the call returns.
    QTimer::singleShot(0, [&] {
        if (auto *content = qobject_cast<TfrmQuestionContent *>(QApplication::activeModalWidget())) {
            status = content->Label4->text();
            reply = content->memContent2->toPlainText();
            // A link label that is hidden inside the dialog counts as no link, so it reads as an
            // empty string.
            askLink = content->lblAttach->isVisibleTo(content) ? content->lblAttach->text() : QString();
            replyLink = content->lblAttach2->isVisibleTo(content) ? content->lblAttach2->text() : QString();
            content->close();
        }
    });
    form.OndblClick(nullptr);
    EXPECT_EQ(status, QStringLiteral("状态：已回复"));
    EXPECT_EQ(reply, QStringLiteral("先画高，再用勾股定理。"));
    // The ask link shows the attachment's complete base name, for example "q1.png" shows as "q1".
    EXPECT_EQ(askLink, QFileInfo(name).completeBaseName());
    EXPECT_FALSE(replyLink.isEmpty());
    EXPECT_EQ(scalar(QStringLiteral("select quesStatus from Questions where UserId='student1'")).toInt(), 3);
}

} // namespace
