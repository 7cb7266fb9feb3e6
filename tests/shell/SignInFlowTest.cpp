/*
 * Drives the main form through a whole sign-in inside the test process. SetUp links the built
 * pictures into the fixture's folder, then installs the platform routes and the sign-in flow on
 * the fixture's platform. The test arms a polling timer that fills in the login dialog, then shows
 * the form. It waits for the form to report the student signed in and checks the results: the name
 * label, all nine tiles in work state, the global user ids, a single type-table request and no
 * modal widget left open.
 */
#include "client/shell/SignInFlow.h"
#include "client/shell/MainForm.h"
#include "client/shell/MainFormSeams.h"
#include "client/shell/ShowFrameBase.h"
#include "client/widgets/Login.h"
#include "tests/support/SignInFixture.h"
#include "tools/testplatform/PlatformRoutes.h"
#include "tools/testplatform/SignInRoutes.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTimer>

using namespace signin_testing;

namespace {

class SignInFlowTest : public SignInFixture {
protected:
    void SetUp() override
    {
        SignInFixture::SetUp();
        // The main window's pictures, as the build drew them.
        ASSERT_TRUE(QFile::link(QStringLiteral(CORVELLO_PROGRAM_BUILD_DIR "/pic"), dir.file(QStringLiteral("pic"))));
        // Seams are reset before the routes are installed, so nothing set by an earlier test
        // carries into this one.
        resetMainFormSeams();
        testplatform::installPlatformRoutes(platform);
        installSignInFlow();
    }
    void TearDown() override
    {
        // The form is destroyed first, while the seams and the fixture it was built against are
        // still in place.
        form.reset();
        resetMainFormSeams();
        SignInFixture::TearDown();
    }

    // Answers the sign-in dialog once it is up: types the account and clicks the button.
    void typeIntoTheDialogWhenItOpens(const QString &name, const QString &password)
    {
        // The timer polls every 10 ms because the dialog only exists once show() has started the
        // sign-in. Because the timer is parented to the form, it goes away with the form if the
        // dialog never appears.
        auto *poll = new QTimer(form.get());
        QObject::connect(poll, &QTimer::timeout, [this, poll, name, password] {
            auto *dialog = qobject_cast<TFrmLogin *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // The timer stops on the first hit, so the dialog is filled and clicked exactly once.
            poll->stop();
            poll->deleteLater();
            dialogSeen = true;
            dialog->EdtUsname->setText(name);
            dialog->EdtPWD->setText(password);
            dialog->BtnLoginClick();
        });
        poll->start(10);
    }

    std::unique_ptr<TfrmMain> form;
    bool dialogSeen = false;
};

TEST_F(SignInFlowTest, ASampleStudentSignsInFromTheDialogAndTheTilesStartWorking)
{
    form = std::make_unique<TfrmMain>();
    form->setScreenSize(QSize(1440, 900));
    // The timer is armed before show(), so it is already running when the modal dialog opens.
    typeIntoTheDialogWhenItOpens(QStringLiteral("student1"), QStringLiteral("123456"));
    form->show();

    const bool signedIn = processUntil([this] { return form->isSignedIn(); }, 20000);
    EXPECT_TRUE(dialogSeen);
    // On failure, the texts of any boxes shown are printed joined by '|', which shows why the
    // sign-in stopped.
    ASSERT_TRUE(signedIn) << boxes.texts().join('|').toStdString();
    EXPECT_EQ(form->lblName->text(), QStringLiteral("示例学生"));
    for (int i = 1; i <= 9; ++i) {
        ASSERT_NE(form->tile(i), nullptr);
        EXPECT_EQ(form->tile(i)->state(), ffsWork) << "tile " << i;
    }
    EXPECT_EQ(g_CurUserId.get(), QStringLiteral("student1"));
    EXPECT_EQ(g_UserInfo.get().g_UserId, QStringLiteral("yz_10001"));
    EXPECT_EQ(platform.requestCount(QString::fromLatin1(testplatform::kTypeTablePath)), 1);
    // No modal widget is left, so the dialog closed after the click.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
