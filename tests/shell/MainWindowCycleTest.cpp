// The program's wiring: after signing in, the main window's download timer starts a real
// cycle against the sample platform and the badges fill with what it stored.
#include "tests/support/CycleFixture.h"

#include "client/shell/CycleFlow.h"
#include "client/shell/MainForm.h"
#include "client/shell/MainFormSeams.h"
#include "platform/win/WorkerThreads.h"

#include <QDialog>

using namespace cycles_test;
using shell_testing::processUntil;

namespace {

class MainWindowCycleTest : public CycleFixture {
protected:
    MainWindowCycleTest()
    {
        shell_testing::linkPictures(dir.path());
        resetMainFormSeams();
        installCycleFlow();
        mainFormSeams().createLoginDialog = [this] {
            return std::make_unique<shell_testing::ScriptedDialog>(nullptr, [this] {
                signIn();
                return int(QDialog::Accepted);
            });
        };
    }
    ~MainWindowCycleTest() override
    {
        win::stopAllWorkers(60000);
        shell_testing::processPending();
        form.reset();
        resetMainFormSeams();
    }

    std::unique_ptr<TfrmMain> form;
};

TEST_F(MainWindowCycleTest, BadgesFillWithinTheFirstCycleAfterSignIn)
{
    form = std::make_unique<TfrmMain>();
    form->setScreenSize(QSize(1440, 900));
    form->show();
    ASSERT_TRUE(processUntil([&] { return form->isSignedIn(); }));

    // The cycle ends with the paper step; its badge is the last to fill.
    const Badge *paper = form->badgeForKind(STPaper);
    ASSERT_TRUE(processUntil([&] { return paper->lbl->isVisible(); }, 90000));
    const struct {
        TSynType kind;
        const char *count;
    } expected[] = {{STKejian, "2"}, {STPaper, "2"}, {STHomework, "1"}, {STTeacherReply, "1"},
        {STReCommandReading, "1"}, {STClassNotice, "1"}};
    for (const auto &e : expected) {
        const Badge *b = form->badgeForKind(e.kind);
        EXPECT_TRUE(b->img->isVisible()) << int(e.kind);
        EXPECT_EQ(b->lbl->text(), QString::fromLatin1(e.count)) << int(e.kind);
    }
    // The cycle has re-armed its timer for the next run a minute later.
    EXPECT_TRUE(processUntil([&] { return win::runningWorkerCount() == 0 && form->tmrAutoDownLoadKejian.isActive(); }));
    EXPECT_EQ(form->tmrAutoDownLoadKejian.interval(), 60000);
    EXPECT_TRUE(form->tmrUploadDownLoad.isActive());
}

} // namespace
