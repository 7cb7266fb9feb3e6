#include "tests/support/ShellFixtures.h"

#include "client/shell/SingleInstance.h"
#include "platform/base/Ansi.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace shell_testing {

namespace {

// Every test process gets a runtime folder of its own, so the single-instance lock of one
// test never meets another test's, nor a client the developer is running.
class RuntimeDirEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_dir = std::make_unique<QTemporaryDir>();
        qputenv("XDG_RUNTIME_DIR", m_dir->path().toLocal8Bit());
    }
    void TearDown() override
    {
        SingleInstance::release(); // before its folder goes
        m_dir.reset();
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

[[maybe_unused]] ::testing::Environment *const g_runtimeEnv
    = ::testing::AddGlobalTestEnvironment(new RuntimeDirEnvironment);

} // namespace

void linkPictures(const QString &programDir)
{
    QFile::link(QStringLiteral(CORVELLO_PROGRAM_BUILD_DIR "/pic"), programDir + QStringLiteral("/pic"));
}

bool processUntil(const std::function<bool()> &pred, int timeoutMs)
{
    if (pred())
        return true;
    // Things outside the event loop (a child process, a file) are checked on a short timer.
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (pred())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    check.start(10);
    loop.exec();
    return pred();
}

void processPending()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

QString errorLog(const QString &programDir)
{
    QFile f(programDir + QStringLiteral("/log/error.log"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return base::fromAnsi(f.readAll()); // logs are written in the ANSI code page
}

MessageRecorder::MessageRecorder()
{
    m_handle = win::registerHandle(this);
}

bool MessageRecorder::event(QEvent *e)
{
    if (e->type() == win::MessageEvent::eventType()) {
        const auto *m = static_cast<win::MessageEvent *>(e);
        messages.append({m->msg, m->wParam});
        return true;
    }
    return QObject::event(e);
}

} // namespace shell_testing
