#pragma once

#include <QString>

namespace base {

// Text for element content or a quoted attribute value: "&", "<", ">", both quotes and the
// carriage return become references, so a reader gets exactly this text back (a raw carriage
// return would come back as a line feed). Characters XML 1.0 cannot carry are left as they
// are: isXmlText tells whether there are any.
QString xmlEscaped(const QString &text);

// Whether XML 1.0 can carry every character of text: no control characters but tab, line
// feed and carriage return, no unpaired surrogate, no U+FFFE or U+FFFF.
bool isXmlText(const QString &text);

// Where the first character at or after from that XML 1.0 cannot carry (see isXmlText) is,
// or text.size() when there is none; from is not inside a surrogate pair.
qsizetype nextNonXmlChar(const QString &text, qsizetype from);

// text without the characters XML 1.0 cannot carry (see isXmlText), so what a student
// pastes or types can always be stored and sent; everything else stays as it is.
QString xmlCarried(const QString &text);

} // namespace base
