#pragma once

#include <QString>

namespace db {

// Values pasted into statements built by text formatting. Parameters are the better way;
// these are for the statements that keep their pasted shape.

// The text with every single quote doubled, for use between single quotes (a LIKE pattern
// with its own quotes around it, say).
QString sqlEscaped(const QString &text);
// The text in single quotes with inner quotes doubled, so a value can never end the text
// early.
QString sqlQuoted(const QString &text);

} // namespace db
