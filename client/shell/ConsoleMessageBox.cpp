/*
 * Prints each box as one UTF-8 line on stderr and answers OK without showing a window.
 */
#include "client/shell/ConsoleMessageBox.h"

#include <cstdio>

int ConsoleMessageBox::show(const win::MessageBoxRequest &request)
{
    const QByteArray line = (request.caption + QStringLiteral(": ") + request.text + '\n').toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    // Flushed at once so the line leaves the buffer before anything else happens.
    std::fflush(stderr);
    return win::IdOk;
}

bool ConsoleMessageBox::requested()
{
    // Only the exact value 1 selects it.
    return qEnvironmentVariable("CORVELLO_MESSAGEBOX_STDERR") == QLatin1String("1");
}
