#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace testing_support {

// The environment of one of the built programs run as a child of a test: no screen, its boxes
// written to standard error instead of shown, its sockets and locks in a runtime folder of the
// test's own, and no leak report (it may be ended at any point).
inline QProcessEnvironment childProgramEnvironment(const QString &runtimeDir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("CORVELLO_MESSAGEBOX_STDERR"), QStringLiteral("1"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    return env;
}

} // namespace testing_support
