/*
 * Reports why text is not well-formed XML by reading it to the end and formatting the reader's
 * error with its line and column.
 */
#include "tools/testplatform/WellFormed.h"

#include <QXmlStreamReader>

namespace testplatform {

QString wellFormedError(const QString &text)
{
    QXmlStreamReader reader(text);
    while (!reader.atEnd())
        reader.readNext();
    if (!reader.hasError())
        return {};
    return QStringLiteral("%1 at line %2, column %3")
        .arg(reader.errorString())
        .arg(reader.lineNumber())
        .arg(reader.columnNumber());
}

} // namespace testplatform
