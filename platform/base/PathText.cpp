/*
 * Splits path text at whichever of "/" and "\" comes last. When there is neither, lastSeparator
 * gives -1, so the element is the whole text and the folder is empty.
 */
#include "platform/base/PathText.h"

#include <algorithm>

namespace base {

namespace {
qsizetype lastSeparator(const QString &path)
{
    return std::max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
}
} // namespace

QString lastPathElement(const QString &path)
{
    return path.mid(lastSeparator(path) + 1);
}

QString pathFolder(const QString &path)
{
    return path.left(lastSeparator(path) + 1);
}

QString pathExtension(const QString &path)
{
    const QString name = lastPathElement(path);
    // The dot is looked for only in the last element, so a dot in a folder ("a.b/c") gives no
    // extension.
    const qsizetype dot = name.lastIndexOf('.');
    return dot < 0 ? QString() : name.mid(dot);
}

QString pathBaseName(const QString &path)
{
    QString name = lastPathElement(path);
    const qsizetype dot = name.lastIndexOf('.');
    if (dot >= 0)
        name.truncate(dot);
    return name;
}

} // namespace base
