/*
 * Writes timestamped records to files in the program's log folder and shows information and
 * warning boxes with an OK button.
 */
#include "client/core/Common.h"

#include "platform/base/Ansi.h"
#include "platform/base/Clock.h"
#include "platform/base/ProgramDir.h"
#include "platform/win/MessageBox.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>

namespace {
QMutex g_logMutex;
} // namespace

void WriteLog(const QString &fileName, const QString &title, const QString &text)
{
    const QString dir = base::programPath(QStringLiteral("log"));
    if (!QFileInfo(dir).isDir())
        return;
    // The record is built and converted to ANSI bytes before the lock is taken, so the mutex
    // guards only the open, write and close of the file.
    const QString record = base::now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QLatin1Char(':') + title
        + QStringLiteral("********:\r\n") + text + QStringLiteral("\r\n");
    const QByteArray bytes = base::toAnsi(record);
    QMutexLocker lock(&g_logMutex);
    QFile f(base::resolvePath(dir, fileName));
    // When the file cannot be opened, the record is dropped without any report.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    f.write(bytes);
    f.close();
}

int ShowInfoBox(win::Handle, const QString &text, const QString &caption)
{
    return win::messageBox({text, caption, win::MbIcon::Information, win::MbButtons::Ok});
}

int ShowWarningBox(win::Handle, const QString &text, const QString &caption)
{
    return win::messageBox({text, caption, win::MbIcon::Warning, win::MbButtons::Ok});
}
