/*
 * Splits a name from outside into its components, refusing it as a whole at the first failed
 * check. isSafeRelativeName and safeJoin build on safeNameParts, so every rule is applied in this
 * one place.
 */
#include "platform/base/SafePath.h"

#include <QDir>
#include <QFile>

#include <climits>

namespace base {

QStringList safeNameParts(const QString &name, unsigned rules)
{
    if (name.isEmpty() || name.contains(QChar(0)))
        return {};
    QString n = name;
    n.replace('\\', '/');
    // A second character of ":" marks a drive ("C:x"), which is refused like a leading separator.
    if (n.startsWith('/') || (n.size() >= 2 && n.at(1) == ':'))
        return {};
    if ((rules & OneName) && n.contains('/'))
        return {};
    QStringList parts;
    for (const QString &p : n.split('/')) {
        if (p.isEmpty()) {
            if (rules & NoEmptyParts)
                return {};
            // Without NoEmptyParts, "a//b/" gives {"a", "b"}.
            continue;
        }
        // "." passes unless NoDotParts is set. In safeJoin, cleanPath then drops it.
        if (p == QLatin1String("..") || (p == QLatin1String(".") && (rules & NoDotParts)))
            return {};
        if (rules & PortableParts) {
            // A name no file system holds would fail at every try.
            if (QFile::encodeName(p).size() > NAME_MAX)
                return {};
            for (const QChar c : p) {
                if (c == ':' || c.unicode() < 0x20)
                    return {};
            }
        }
        parts.append(p);
    }
    return parts;
}

bool isSafeRelativeName(const QString &name, unsigned rules)
{
    // After a leading separator is refused, the first component of a non-empty name cannot be
    // empty. An empty list therefore only ever means a refusal.
    return !safeNameParts(name, rules).isEmpty();
}

QString safeJoin(const QString &folder, const QString &name)
{
    const QStringList parts = safeNameParts(name);
    if (parts.isEmpty())
        return {};
    // The parts hold no ".." here, so cleanPath cannot climb out of folder.
    return QDir::cleanPath(folder + '/' + parts.join('/'));
}

QString printableName(const QString &name)
{
    QString s = name;
    s.replace(QChar(0), QStringLiteral("\\0"));
    return s;
}

} // namespace base
