#pragma once

#include <QByteArray>
#include <QString>

namespace base {

// The system's ANSI code page is GBK (code page 936): the logs, the path handed to the
// updater, SysParams.xml, the platform's URL-encoded requests, files and ZIP names that are
// not UTF-8, and the width rules of the answer matcher are in it.
QByteArray toAnsi(const QString &text);
QString fromAnsi(const QByteArray &bytes);

// GB18030 extends that code page to every character: GBK bytes read the same in it, and
// text the code page lacks is kept instead of becoming "?".
QByteArray toGb18030(const QString &text);
QString fromGb18030(const QByteArray &bytes);

} // namespace base
