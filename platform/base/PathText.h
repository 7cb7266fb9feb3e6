#pragma once

#include <QString>

namespace base {

// Parts of a path as text, split at either separator ("/" or "\"), without touching the file
// system.

// "a\\b/c.d.jpg" -> "c.d.jpg"
QString lastPathElement(const QString &path);
// "a\\b/c.jpg" -> "a\\b/"; "" when there is no separator.
QString pathFolder(const QString &path);
// "a\\b/c.d.jpg" -> ".jpg": the last element's extension with its dot; "" when it has none.
QString pathExtension(const QString &path);
// "a\\b/c.d.jpg" -> "c.d": the last element without its extension.
QString pathBaseName(const QString &path);

} // namespace base
