#pragma once

#include <QByteArray>

namespace bench {

// A package numbered n: its header and one stored entry holding content. Empty when the
// writer fails.
QByteArray makePackage(int n, const QByteArray &content);

} // namespace bench
