#pragma once

// A strict XML 1.0 reading of a file's bytes, as other programs read the files the client
// writes: Qt's stream reader refuses the characters and character references XML 1.0
// forbids, which pugixml lets through.

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

namespace testing_support {

// Empty when the bytes are a well-formed XML 1.0 document, else what is wrong and where.
inline QString strictXmlError(const QByteArray &bytes)
{
    QXmlStreamReader reader(bytes);
    while (!reader.atEnd())
        reader.readNext();
    if (!reader.hasError())
        return QString();
    return QStringLiteral("%1 (line %2, column %3)")
        .arg(reader.errorString())
        .arg(reader.lineNumber())
        .arg(reader.columnNumber());
}

} // namespace testing_support
