#pragma once

#include <QString>

namespace base {

// Trimming drops the codes up to the blank (32) at the ends and nothing else, so an
// ideographic space (U+3000) or a no-break space stays: a paper's fill-in blank holding only
// U+3000 still counts, which keeps the numbering of the stored answers.
QString trimBlanks(const QString &s);
QString trimRightBlanks(const QString &s);

} // namespace base
