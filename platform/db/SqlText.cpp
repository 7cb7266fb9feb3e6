#include "platform/db/SqlText.h"

namespace db {

// Doubles each single quote: it's becomes it''s, ready to sit inside quotes.
QString sqlEscaped(const QString &text)
{
    QString s = text;
    s.replace(QLatin1Char('\''), QLatin1String("''"));
    return s;
}

QString sqlQuoted(const QString &text)
{
    return QLatin1Char('\'') + sqlEscaped(text) + QLatin1Char('\'');
}

} // namespace db
