#include "tests/support/RunningCopy.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>

namespace testing_support {

QString trappingScript(const QString &action)
{
    // It waits on its input, which stays open: no child of its own that would run the
    // same program for a moment.
    return QStringLiteral("trap '%1' TERM; echo ready; while :; do read -t 1; done").arg(action);
}

std::unique_ptr<QProcess> startCopy(const QString &program, const QString &path, const QStringList &args)
{
    QFile::remove(path);
    if (!QFile::copy(QStandardPaths::findExecutable(program), path)
        || !QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return nullptr;
    auto process = std::make_unique<QProcess>();
    process->start(path, args);
    if (!process->waitForStarted())
        return nullptr;
    if (args.value(0) != QLatin1String("-c"))
        return process;
    // Before its trap is set a script dies of the first SIGTERM like any program.
    const QDeadlineTimer deadline(20000);
    QByteArray output;
    while (!output.contains("ready")) {
        if (deadline.hasExpired() || process->state() != QProcess::Running)
            return nullptr;
        process->waitForReadyRead(100);
        output += process->readAllStandardOutput();
    }
    return process;
}

bool processAlive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && text.size() > close + 2 && text[close + 2] != 'Z';
}

} // namespace testing_support
