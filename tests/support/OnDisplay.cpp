/*
 * Lets a GUI test repeat itself on an X server. rerunOnDisplay starts this same program again with
 * only the current test selected, a display from XDisplay added to its environment and the marker
 * variable set; onDisplay detects that marker inside the copy. The verdict comes from the copy's
 * exit status and output.
 */
#include "tests/support/OnDisplay.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

namespace testing_support {

namespace {

constexpr int kCopyTimeoutMs = 100000;
const char kMarker[] = "CORVELLO_TEST_ON_DISPLAY";

} // namespace

bool onDisplay()
{
    return !qEnvironmentVariableIsEmpty(kMarker);
}

::testing::AssertionResult rerunOnDisplay()
{
    XDisplay display;
    if (display.name().isEmpty())
        return ::testing::AssertionFailure() << display.error().toStdString();
    // This folder is handed to the display as the copy's runtime folder, and it lives until this
    // function returns, after the copy has ended.
    QTemporaryDir runtime;
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    // For example, suite Paper and test Closes give "Paper.Closes", which serves both as the
    // filter and for finding the copy's OK line.
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    display.addTo(env, runtime.path());
    env.insert(QString::fromLatin1(kMarker), QStringLiteral("1"));
    QProcess copy;
    copy.setProcessEnvironment(env);
    copy.setProcessChannelMode(QProcess::MergedChannels);
    copy.start(
        QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + QString::fromStdString(name)});
    if (!copy.waitForStarted(10000))
        return ::testing::AssertionFailure() << "the copy did not start: " << copy.errorString().toStdString();
    // The copy gets up to 100 s; on timeout it is killed and its output so far becomes the failure
    // message.
    if (!copy.waitForFinished(kCopyTimeoutMs)) {
        copy.kill();
        copy.waitForFinished(10000);
        return ::testing::AssertionFailure() << "the copy did not end in time:\n" << copy.readAll().toStdString();
    }
    const QByteArray out = copy.readAll();
    // A copy that skipped or ran nothing passes no test.
    const bool passed = copy.exitStatus() == QProcess::NormalExit && copy.exitCode() == 0
        && out.contains(QByteArray("[       OK ] ") + QByteArray::fromStdString(name));
    if (!passed)
        return ::testing::AssertionFailure() << "on " << display.name().toStdString() << ":\n" << out.toStdString();
    return ::testing::AssertionSuccess();
}

} // namespace testing_support
