#pragma once

#include <QByteArray>
#include <QString>

namespace base {

// The original system's ANSI code page is GBK (code page 936): logs, the hand-off bytes,
// legacy files and the width rules of the answer matcher are in it.
QByteArray toAnsi(const QString &text);
QString fromAnsi(const QByteArray &bytes);

// GB18030 extends that code page to every character: GBK bytes read the same in it, and
// text the code page lacks is kept instead of becoming "?".
QByteArray toGb18030(const QString &text);
QString fromGb18030(const QByteArray &bytes);

} // namespace base
