/*
 * Both trims move index bounds inward past codes at or below 32 and then copy the rest once. A
 * text made only of such codes gives an empty string.
 */
#include "platform/base/TextTrim.h"

namespace base {

namespace {
bool isBlank(QChar c)
{
    return c.unicode() <= ' ';
}
} // namespace

QString trimBlanks(const QString &s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s.at(b)))
        ++b;
    while (e > b && isBlank(s.at(e - 1)))
        --e;
    return s.mid(b, e - b);
}

QString trimRightBlanks(const QString &s)
{
    qsizetype e = s.size();
    while (e > 0 && isBlank(s.at(e - 1)))
        --e;
    return s.left(e);
}

} // namespace base
