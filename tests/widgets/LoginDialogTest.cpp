/*
 * Drives the sign-in dialog TFrmLogin through SignInFixture, whose program folder (dir), database
 * (exec, scalar), faked server (platform) and recorded message boxes (boxes) take the place of
 * disk, server and screen. Each test builds a new dialog with open() and checks what its
 * constructor loaded from UserInfo. Other tests call the dialog's click and timer handlers
 * directly, then pump events until isWaiting() turns false. The checks cover which remembered row
 * and photo are shown, the message for each failed passport result, what a success writes back,
 * the waiting text, and the remember, sign-up and close controls.
 */
#include "client/data/CommonNet.h"
#include "client/remote/LoginThread.h"
#include "client/widgets/ImageControl.h"
#include "client/widgets/Login.h"
#include "tests/support/SignInFixture.h"

#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionButton>

using namespace signin_testing;
using testplatform::Fault;
using testplatform::Reply;

namespace {

// Path of the type table request; tests count requests to it to see whether an attempt refreshed
// the table.
const QString kTypeTablePath = QStringLiteral("/Interface/GetParamTableInfo.ashx");

class LoginDialogTest : public SignInFixture {
protected:
    void TearDown() override
    {
        // The dialog is destroyed first, before the hooks it was opened with are reset and the
        // fixture is torn down.
        form.reset();
        // Both hooks go back to empty so one test's replacement cannot reach the next test.
        setNetworkCheck({});
        TFrmLogin::setRegisterPageOpener({});
        SignInFixture::TearDown();
    }
    // Assigning to form destroys any earlier dialog, so each call runs the constructor again and
    // rereads the database; helpers such as signIn work on this latest dialog.
    TFrmLogin &open()
    {
        form = std::make_unique<TFrmLogin>();
        return *form;
    }
    // Types, clicks and waits for the attempt to come back.
    void signIn(const QString &name, const QString &password)
    {
        form->EdtUsname->setText(name);
        form->EdtPWD->setText(password);
        form->BtnLoginClick();
        // An ASSERT inside a void helper only returns from the helper; after a timeout the calling
        // test carries on.
        ASSERT_TRUE(processUntil([this] { return !form->isWaiting(); }));
    }
    bool inputsEnabled() const
    {
        // The dialog counts as idle only when all five input controls are enabled again.
        return form->EdtUsname->isEnabled() && form->EdtPWD->isEnabled() && form->chckbxRem->isEnabled()
            && form->RzLabel1->isEnabled() && form->lblRegister->isEnabled();
    }
    // Writes an 8x8 JPEG filled with one colour; QImage::save creates no folders, so the file is
    // first written empty through dir.
    void picture(const QString &relative, Qt::GlobalColor colour)
    {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(colour);
        QFile::remove(dir.file(relative));
        dir.writeFile(relative, {});
        ASSERT_TRUE(image.save(dir.file(relative), "JPG"));
    }
    // JPEG compression shifts colours slightly, so callers compare the centre pixel against
    // thresholds (above 200, below 60) rather than exact values.
    QColor photoColour() const { return form->imgPhoto->picture().pixelColor(4, 4); }

    std::unique_ptr<TFrmLogin> form;
};

// 'newest' is inserted last but has RememberPassword 0, so the last inserted remembered row,
// student1, is expected to fill the boxes.
TEST_F(LoginDialogTest, TheNewestRememberedUserFillsTheBoxes)
{
    // Each candidate photo has its own colour (def1 red, def0 blue, mine green), so the centre
    // pixel tells which file was shown.
    picture(QStringLiteral("img/def1.jpg"), Qt::red);
    picture(QStringLiteral("img/def0.jpg"), Qt::blue);
    picture(QStringLiteral("pic/mine.jpg"), Qt::green);
    exec(QStringLiteral("insert into UserInfo(UserId, Password, RememberPassword, Sex, defaultPhotoName) "
                        "values('older', 'p0', 1, 0, 'img\\def.png')"));
    exec(QStringLiteral("insert into UserInfo(UserId, Password, RememberPassword, Sex, photoName, defaultPhotoName) "
                        "values('student1', 'secret', 1, 1, 'pic\\gone.jpg', 'img\\def.png')"));
    exec(QStringLiteral("insert into UserInfo(UserId, Password, RememberPassword, Sex) values('newest', 'p2', 0, 0)"));

    TFrmLogin &f = open();
    EXPECT_EQ(f.EdtUsname->text(), QStringLiteral("student1"));
    EXPECT_EQ(f.EdtPWD->text(), QStringLiteral("secret"));
    EXPECT_TRUE(f.chckbxRem->isChecked());
    EXPECT_EQ(g_UserInfo.get().g_sex, 1);
    // Its photo is missing: the default photo's folder and name with "1.jpg" for sex 1.
    EXPECT_EQ(photoColour().red() > 200 && photoColour().blue() < 60, true) << photoColour().name().toStdString();

    // A photo that exists is the one shown; sex 0 picks "0.jpg" otherwise.
    exec(QStringLiteral("update UserInfo set photoName='pic\\mine.jpg' where UserId='student1'"));
    // Reopening rereads the updated row; the photo that exists now wins over the default.
    open();
    EXPECT_TRUE(photoColour().green() > 200 && photoColour().red() < 60) << photoColour().name().toStdString();
    exec(QStringLiteral("update UserInfo set photoName=null, Sex=0 where UserId='student1'"));
    open();
    EXPECT_EQ(g_UserInfo.get().g_sex, 0);
    EXPECT_TRUE(photoColour().blue() > 200 && photoColour().red() < 60) << photoColour().name().toStdString();
    // With a remembered user, the default head is not copied, unlike in the next test.
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("swf/img/tou.jpg"))));
}

// The only row is not remembered, so the boxes stay empty and pic/tou.jpg is copied to
// swf/img/tou.jpg.
TEST_F(LoginDialogTest, WithoutARememberedUserTheDefaultHeadIsCopied)
{
    exec(QStringLiteral("insert into UserInfo(UserId, Password, RememberPassword) values('someone', 'p', 0)"));
    dir.writeFile(QStringLiteral("pic/tou.jpg"), QByteArray("HEAD"));
    // The target already holds other bytes, so the check proves it is overwritten, not merely
    // created.
    dir.writeFile(QStringLiteral("swf/img/tou.jpg"), QByteArray("STALE"));

    TFrmLogin &f = open();
    EXPECT_TRUE(f.EdtUsname->text().isEmpty());
    EXPECT_TRUE(f.EdtPWD->text().isEmpty());
    EXPECT_FALSE(f.chckbxRem->isChecked());
    EXPECT_EQ(dir.readFile(QStringLiteral("swf/img/tou.jpg")), QByteArray("HEAD"));
}

TEST_F(LoginDialogTest, EmptyNameOrPasswordIsRefusedBeforeAnyRequest)
{
    TFrmLogin &f = open();
    // A name of spaces only is refused, so the check applies to the trimmed text.
    f.EdtUsname->setText(QStringLiteral("   "));
    f.EdtPWD->setText(QStringLiteral("pw"));
    f.BtnLoginClick();
    f.EdtUsname->setText(QStringLiteral("student1"));
    f.EdtPWD->setText(QStringLiteral("  "));
    f.BtnLoginClick();

    // Each refused click shows exactly one box, and neither starts the wait timer or a request.
    ASSERT_EQ(boxes.shown().size(), 2);
    EXPECT_EQ(boxes.shown()[0].text, QStringLiteral("用户名不能为空！"));
    EXPECT_EQ(boxes.shown()[0].caption, QStringLiteral("提示"));
    EXPECT_EQ(boxes.shown()[0].icon, win::MbIcon::Information);
    EXPECT_EQ(boxes.shown()[1].text, QStringLiteral("密码不能为空！"));
    EXPECT_EQ(boxes.shown()[1].caption, QStringLiteral("提示"));
    EXPECT_FALSE(f.isWaiting());
    EXPECT_FALSE(f.tmrLoginState.isActive());
    EXPECT_EQ(platform.requestCount(), 0);
}

TEST_F(LoginDialogTest, EveryFailedResultShowsItsMessageAndKeepsTheDialogOpen)
{
    // One failed attempt: the passport reply or a server fault, plus the expected box text and
    // caption.
    struct Case {
        const char *what;
        QString json; // empty: the passport fails
        QString text; // empty: no message
        QString caption;
    };
    const QList<Case> cases {
        {"wrong password", QStringLiteral("{\"status\":\"-2\",\"msg\":\"x\"}"),
            QStringLiteral("用户名或密码错误，请重新输入!"), QStringLiteral("提示")},
        {"frozen", QStringLiteral("{\"status\":\"-3\",\"msg\":\"x\"}"), QStringLiteral("该账号已被冻结！"),
            QStringLiteral("警告")},
        {"not activated", QStringLiteral("{\"status\":\"-4\",\"msg\":\"x\"}"), QStringLiteral("该账号未激活！"),
            QStringLiteral("提示")},
        {"teacher", studentJson(QStringLiteral("老师"), 2), QStringLiteral("用户角色错误，请用学生账号登录！"),
            QStringLiteral("提示")},
        {"no answer", QString(), QStringLiteral("连接服务器失败,请检查网络连接是否正常！"), QStringLiteral("提示")},
        {"malformed", QStringLiteral("{\"status\":"), QStringLiteral("连接服务器失败,请检查网络连接是否正常！"),
            QStringLiteral("提示")},
        {"status 4", QStringLiteral("{\"status\":\"4\"}"), QString(), QString()},
        {"status 7", QStringLiteral("{\"status\":\"7\"}"), QString(), QString()},
    };
    // One dialog serves every case, so each case also proves it recovered from the one before.
    TFrmLogin &f = open();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared per case so the box count belongs to this attempt only.
        boxes.clear();
        if (c.json.isEmpty())
            platform.setFault(QStringLiteral("/api/getlogin"), Fault::ServerError);
        else {
            // Removes a fault a previous "no answer" case may have left, so the reply set next is
            // used.
            platform.clearFault(QStringLiteral("/api/getlogin"));
            passport(c.json);
        }
        signIn(QStringLiteral("student1"), QStringLiteral("pw"));
        if (c.text.isEmpty()) {
            EXPECT_TRUE(boxes.shown().isEmpty());
        } else {
            ASSERT_EQ(boxes.shown().size(), 1);
            EXPECT_EQ(boxes.shown()[0].text, c.text);
            EXPECT_EQ(boxes.shown()[0].caption, c.caption);
            EXPECT_EQ(boxes.shown()[0].owner, f.handle()); // shown over the dialog
        }
        // After any failure: not accepted, inputs enabled again, wait text empty, timer stopped,
        // no current user.
        EXPECT_NE(f.result(), QDialog::Accepted);
        EXPECT_TRUE(inputsEnabled());
        EXPECT_TRUE(f.lblLoginState->text().isEmpty());
        EXPECT_FALSE(f.tmrLoginState.isActive());
        EXPECT_EQ(g_CurUserId.get(), QString());
    }
}

TEST_F(LoginDialogTest, AFailedRowWriteIsSilentAndKeepsTheDialogOpen)
{
    // The trigger aborts every insert into UserInfo, so saving the signed-in row fails although
    // the passport succeeds.
    exec(QStringLiteral(
        "create trigger noUser before insert on UserInfo begin select raise(abort, 'disk is full'); end"));
    passport(studentJson());
    TFrmLogin &f = open();
    signIn(QStringLiteral("student1"), QStringLiteral("pw"));
    EXPECT_TRUE(boxes.shown().isEmpty());
    EXPECT_NE(f.result(), QDialog::Accepted);
    EXPECT_EQ(g_CurUserId.get(), QString());
}

TEST_F(LoginDialogTest, SuccessClosesWithTheTrimmedNameAndLowerCasePassword)
{
    passport(studentJson());
    // The type table reply the dialog fetches after a successful passport.
    platform.setReply("POST", kTypeTablePath, Reply::xml(QStringLiteral("<R><Result>1</Result></R>")));
    TFrmLogin &f = open();
    f.chckbxRem->setChecked(true);
    // Surrounding spaces and mixed case: the request is expected to carry "student1" and "secret".
    f.EdtUsname->setText(QStringLiteral("  student1 "));
    f.EdtPWD->setText(QStringLiteral("SeCreT"));

    f.BtnLoginClick();
    // Checked before any events run: the attempt is already waiting, with inputs disabled and the
    // timer running.
    EXPECT_TRUE(f.isWaiting());
    EXPECT_FALSE(inputsEnabled());
    EXPECT_TRUE(f.tmrLoginState.isActive());
    // Enter in the password box while the attempt runs starts nothing more.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // A single request in seen proves that neither this Enter key nor the second click started
    // another attempt.
    QCoreApplication::sendEvent(f.EdtPWD, &enter);
    f.BtnLoginClick();
    ASSERT_TRUE(processUntil([&] { return !f.isWaiting(); }));

    EXPECT_EQ(f.result(), QDialog::Accepted);
    EXPECT_EQ(g_CurUserId.get(), QStringLiteral("student1"));
    const auto seen = platform.requests(QStringLiteral("/api/getlogin"));
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].queryValue(QStringLiteral("uid")), QStringLiteral("student1"));
    EXPECT_EQ(seen[0].queryValue(QStringLiteral("pwd")), QStringLiteral("secret"));
    EXPECT_EQ(platform.requestCount(kTypeTablePath), 1); // the type table was refreshed
    // The checked remember box is stored as RememberPassword 1.
    EXPECT_EQ(scalar(QStringLiteral("select RememberPassword from UserInfo where UserId='student1'")).toInt(), 1);
    EXPECT_EQ(g_UserInfo.get().g_UserName, QStringLiteral("示例学生"));
    EXPECT_TRUE(boxes.shown().isEmpty());
}

TEST_F(LoginDialogTest, ARememberedSignInIsOfferedByTheNextDialog)
{
    passport(studentJson());
    // " Student1 " and "PW1" are stored as the trimmed name with its case kept and the password
    // lower-cased.
    open().chckbxRem->setChecked(true);
    signIn(QStringLiteral(" Student1 "), QStringLiteral("PW1"));
    ASSERT_EQ(form->result(), QDialog::Accepted);

    TFrmLogin &next = open();
    EXPECT_EQ(next.EdtUsname->text(), QStringLiteral("Student1"));
    EXPECT_EQ(next.EdtPWD->text(), QStringLiteral("pw1")); // as it was sent
    EXPECT_TRUE(next.chckbxRem->isChecked());

    // Signing in again without "remember" forgets it.
    next.chckbxRem->setChecked(false);
    signIn(QStringLiteral("Student1"), QStringLiteral("pw1"));
    ASSERT_EQ(form->result(), QDialog::Accepted);
    TFrmLogin &third = open();
    EXPECT_TRUE(third.EdtUsname->text().isEmpty());
    EXPECT_TRUE(third.EdtPWD->text().isEmpty());
    EXPECT_FALSE(third.chckbxRem->isChecked());
}

// A status 4 attempt makes no type table request.
TEST_F(LoginDialogTest, StatusFourSkipsTheTypeTable)
{
    passport(QStringLiteral("{\"status\":\"4\"}"));
    open();
    signIn(QStringLiteral("student1"), QStringLiteral("pw"));
    EXPECT_EQ(platform.requestCount(kTypeTablePath), 0);

    // The count rises to 1 after a refused -2 attempt, so the request does not depend on success.
    passport(QStringLiteral("{\"status\":\"-2\"}"));
    signIn(QStringLiteral("student1"), QStringLiteral("pw"));
    EXPECT_EQ(platform.requestCount(kTypeTablePath), 1);
}

// Calls the timer slot directly, eleven times: calls 1 to 8 add one character each, call 9 clears
// the label, and calls 10 and 11 start over.
TEST_F(LoginDialogTest, WaitTextGrowsToEightCharactersThenStartsAgain)
{
    TFrmLogin &f = open();
    QStringList shown;
    for (int i = 0; i < 11; ++i) {
        f.tmrLoginStateTimer();
        shown << f.lblLoginState->text();
    }
    EXPECT_EQ(shown,
        QStringList({QStringLiteral("正"), QStringLiteral("正在"), QStringLiteral("正在登"), QStringLiteral("正在登录"),
            QStringLiteral("正在登录，"), QStringLiteral("正在登录，请"), QStringLiteral("正在登录，请稍"),
            QStringLiteral("正在登录，请稍侯"), QString(), QStringLiteral("正"), QStringLiteral("正在")}));
    // The label stays visible even though no attempt is running.
    EXPECT_TRUE(f.lblLoginState->isVisibleTo(&f));
}

TEST_F(LoginDialogTest, CloseRememberAndSignUpControls)
{
    TFrmLogin &f = open();
    // Clicking the caption label toggles the remember box each time.
    f.RzLabel1Click();
    EXPECT_TRUE(f.chckbxRem->isChecked());
    f.RzLabel1Click();
    EXPECT_FALSE(f.chckbxRem->isChecked());

    int opened = 0;
    // Replaces the sign-up opener to count calls and check that the dialog is passed as the owner.
    TFrmLogin::setRegisterPageOpener([&](QWidget *owner) {
        EXPECT_EQ(owner, &f);
        ++opened;
    });
    // With the network check failing, only a box is shown and the opener is not called.
    setNetworkCheck([] { return false; });
    f.lblRegisterClick();
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(boxes.texts(), QStringList {QStringLiteral("请检查网络连接!")});
    setNetworkCheck([] { return true; });
    f.lblRegisterClick();
    EXPECT_EQ(opened, 1);

    // This image acts as the close button and rejects the dialog.
    f.Image4Click();
    EXPECT_EQ(f.result(), QDialog::Rejected);
}

// The style draws the remember box's indicator at its own size: the box holds all of it,
// frame included, at its place left of its caption.
TEST_F(LoginDialogTest, RememberBoxHoldsItsWholeIndicator)
{
    TFrmLogin &f = open();
    // Shown so the style computes real geometry for the checks below.
    f.show();
    QCheckBox *box = f.chckbxRem;
    EXPECT_EQ(box->pos(), QPoint(168, 230));
    QStyleOptionButton option;
    option.initFrom(box);
    // The style's indicator rectangle, in the box's own coordinates, must fit inside the box's
    // rectangle.
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    EXPECT_TRUE(box->rect().contains(indicator))
        << indicator.width() << "x" << indicator.height() << " in " << box->width() << "x" << box->height();
    // The box must end left of its caption label.
    EXPECT_LT(box->geometry().right(), f.RzLabel1->geometry().left());
}

} // namespace
