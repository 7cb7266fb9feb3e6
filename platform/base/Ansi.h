#pragma once

#include <QByteArray>
#include <QString>

namespace base {

// The original system's ANSI code page is GBK (code page 936): logs, the hand-off bytes,
// legacy files and the width rules of the answer matcher are in it.
QByteArray toAnsi(const QString &text);
QString fromAnsi(const QByteArray &bytes);

} // namespace base
