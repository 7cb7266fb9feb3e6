#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <gtest/gtest.h>

namespace testing_support {

class XDisplay;

// Lays out a program folder for the built client (Corvello.exe) as scripts/run does: a copy
// of the program, the delivered database unless one is there, the drawn pictures, the Flash
// control registered, and, when a platform is given, its addresses pointed at that platform.
// False (with the reason in *error) when anything failed.
bool prepareClientFolder(const QString &folder, const QString &platformUrl, QString *error);

// The environment the client runs in from such a folder: no screen unless one is given, its
// boxes written to standard error unless real ones are wanted, the windows it shows reported
// on standard output, its sockets and locks in runtimeDir, and nothing to reach but
// 127.0.0.1.
struct ClientEnvironment {
    QString folder;
    QString runtimeDir;
    QString platformUrl; // none: an address where nothing listens
    const XDisplay *display = nullptr; // an X server of the test's; none: Qt's offscreen screen
    bool boxesOnStandardError = true;
    int cycleMs = 0; // the download cycle's interval (the upload cycle's half of it); 0: the program's
    int busyTimeoutMs = 0; // the wait for another program's lock; 0: the program's
    QProcessEnvironment make() const;
};

// The built client started from a program folder, and what it reports.
class ClientProcess {
public:
    ClientProcess(const ClientEnvironment &env);
    ~ClientProcess();
    ClientProcess(const ClientProcess &) = delete;
    ClientProcess &operator=(const ClientProcess &) = delete;

    qint64 pid() const { return m_process.processId(); }
    // The X window of the first window of the class reported as shown; 0 when none came
    // within a minute or the client ended.
    quint32 window(const QByteArray &className);
    void signal(int number) const;
    // Ended within timeoutMs with exit status 0 of its own, not by a signal.
    ::testing::AssertionResult endsInOrder(int timeoutMs);
    // What it wrote to standard error so far (the boxes it would have shown among it).
    QByteArray errors();
    // Whether what it writes to standard error comes to hold text within a minute.
    bool errorsReach(const QByteArray &text, int times = 1);

private:
    QProcess m_process;
    QByteArray m_out;
    QByteArray m_err;
};

} // namespace testing_support
