#pragma once

#include "platform/win/Messages.h"

#include <QString>

// Appends one record to "log\\<fileName>" beside the program, only when that folder exists.
// Records from several threads are serialised and never torn; a failure is swallowed.
void WriteLog(const QString &fileName, const QString &title, const QString &text);

// Modal boxes with an OK button; any thread may call them.
int ShowInfoBox(win::Handle owner, const QString &text, const QString &caption);
int ShowWarningBox(win::Handle owner, const QString &text, const QString &caption);
