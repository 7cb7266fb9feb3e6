#include "platform/base/SafePath.h"

#include <QDir>

namespace base {

bool isSafeRelativeName(const QString &name)
{
    if (name.isEmpty() || name.contains(QChar(0)))
        return false;
    QString n = name;
    n.replace('\\', '/');
    if (n.startsWith('/'))
        return false;
    if (n.size() >= 2 && n.at(1) == ':')
        return false;
    const QStringList parts = n.split('/', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return false;
    for (const QString &p : parts) {
        if (p == QLatin1String(".."))
            return false;
    }
    return true;
}

QString safeJoin(const QString &folder, const QString &name)
{
    if (!isSafeRelativeName(name))
        return {};
    QString n = name;
    n.replace('\\', '/');
    return QDir::cleanPath(folder + '/' + n);
}

QString printableName(const QString &name)
{
    QString s = name;
    s.replace(QChar(0), QStringLiteral("\\0"));
    return s;
}

} // namespace base
