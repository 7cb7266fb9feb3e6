#pragma once

#include "client/data/DM.h"
#include "platform/base/Clock.h"
#include "platform/db/Connection.h"
#include "platform/db/Params.h"
#include "tests/support/FakeMessageBox.h"
#include "tests/support/FtpServer.h"
#include "tests/support/ShellFixtures.h"
#include "tests/support/TempProgramDir.h"
#include "tests/support/TestPlatform.h"
#include "tools/testplatform/SoapService.h"

#include <QList>
#include <QPointer>
#include <QTimer>
#include <QVariant>

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

class QThread;
class TAutoDownloadThread;
class TAutoSynchroThread;

namespace cycles_test {

// A second-format (".mer") package of one paper: grade 7, subject 3, version 1, column 2 (a
// basic test) unless told, holding the paper as "<fileId>.xml".
QByteArray merPackage(
    const QString &fileId, const QString &courceId, const QString &title, const QByteArray &xml, int column = 2);

// The real date and time, with ticks that move on by themselves: the pauses of the upload
// cycle end without waiting, and the sample platform's dates (today's) fit the client's.
class RunningClock final : public base::IClock {
public:
    RunningClock() { base::setClock(this); }
    ~RunningClock() override { base::setClock(nullptr); }
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    qint64 tickMs() const override { return m_tick.fetch_add(kStepMs) + kStepMs; }
    qint64 ticks() const { return m_tick.load(); }

    static constexpr qint64 kStepMs = 5;

private:
    mutable std::atomic<qint64> m_tick {0};
};

// The FTP account of the question attachments.
inline const QString kQuestionFtpUser = QStringLiteral("question");
inline const QString kQuestionFtpPassword = QStringLiteral("8ujm6yhn5tgb&PLK");

// A program folder with a fresh database and the data module, the local platform serving its
// sample set (SysParams pointed at it as scripts/run does), a window recording the messages
// posted to the main window's handle, the machine online, and the two cycle timers.
class CycleFixture : public ::testing::Test {
protected:
    CycleFixture();
    ~CycleFixture() override;

    // Signs in as the sample student through the platform's passport, as the dialog does.
    void signIn();
    // Lists one more courseware package beside the platform's sample set, with the same
    // dates: served under "/Courseware/" + path and listed as listedName ("@" for folders).
    void publishCourseware(const QString &fileId, const QString &path, const QString &listedName, const QString &title,
        const QByteArray &package);
    // An FTP server for the question attachments; writable or refusing uploads.
    void startFtp(bool writable = true);

    // Starts a cycle thread with its timer and waits until it has ended and freed itself.
    void runDownloadCycle();
    void runUploadCycle();
    // Starts a cycle thread on the timer. A cycle thread frees itself when it ends, so it is
    // only ever held by the guarded pointer made here, at its creation.
    static QPointer<TAutoDownloadThread> startDownloadCycle(QTimer &timer);
    static QPointer<TAutoSynchroThread> startUploadCycle(QTimer &timer);
    // Waits until the thread has freed itself; then handles what it posted.
    template <typename Thread> bool awaitEnd(const QPointer<Thread> &thread)
    {
        return awaitEnded([&thread] { return thread.isNull(); });
    }
    // A raw pointer may already point at a freed thread.
    bool awaitEnd(QThread *thread) = delete;

    // The kinds of the badge refreshes posted to the main window, in order; cleared after.
    QList<int> takeRefreshes();

    db::Connection &conn();
    void exec(const QString &sql, const db::Params &params = {});
    QVariant scalar(const QString &sql, const db::Params &params = {});
    int count(const QString &sql, const db::Params &params = {}) { return scalar(sql, params).toInt(); }
    QString log(const QString &name) const;
    bool exists(const QString &relative) const;

    // Rows of one table for the sample student.
    int rows(const QString &table)
    {
        return count(QStringLiteral("select count(*) from %1 where UserId='student1'").arg(table));
    }

    testing_support::TempProgramDir dir;
    testing_support::FakeMessageBox boxes;
    RunningClock clock;
    testing_support::TestPlatform platform;
    std::shared_ptr<testplatform::SoapService> soap;
    std::unique_ptr<TfrmDM> dm;
    shell_testing::MessageRecorder mainWindow;
    std::unique_ptr<testing_support::FtpServer> ftp;
    QTimer downloadTimer;
    QTimer uploadTimer;

private:
    bool awaitEnded(const std::function<bool()> &freed);

    db::Connection m_conn;
    QByteArray m_previousPlatform;
    QByteArray m_previousFtp;
};

} // namespace cycles_test
