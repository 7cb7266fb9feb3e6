#pragma once

#include <QString>

namespace base {

// Trimming as the original platform trimmed: every code up to the blank (32) counts, nothing
// else, so an ideographic space (U+3000) or a no-break space stays.
QString trimBlanks(const QString &s);
QString trimRightBlanks(const QString &s);

} // namespace base
