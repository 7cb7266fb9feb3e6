#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace testing_support {

// A bash script that answers SIGTERM with action (empty: ignores it), prints "ready" once
// its trap is set and runs until it is ended.
QString trappingScript(const QString &action);

// Starts a copy of the system program named program at path, made by the test, and for a
// script (args "-c" ...) waits until it says "ready". Null when anything failed. The process
// is the test's own: it ends with the returned object at the latest.
std::unique_ptr<QProcess> startCopy(const QString &program, const QString &path, const QStringList &args);

// Whether the process still runs (a zombie has ended).
bool processAlive(qint64 pid);

} // namespace testing_support
