/*
 * Resolves names inside one folder, matching case-insensitively against a listing taken once and
 * updated as names are placed.
 */
#include "client/package/FolderNames.h"

#include <QDir>
#include <QFileInfo>

FolderNames::FolderNames(const QString &path) : m_path(path)
{
    for (const QString &e :
        QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString key = e.toCaseFolded();
        // When two names in the listing fold alike, the first one listed keeps the key, matching
        // the first-match rule.
        if (!m_names.contains(key))
            m_names.insert(key, e);
    }
}

QString FolderNames::place(const QString &name)
{
    const QString exact = m_path + QLatin1Char('/') + name;
    if (QFileInfo::exists(exact))
        return exact;
    const QString key = name.toCaseFolded();
    auto it = m_names.constFind(key);
    if (it == m_names.constEnd())
        it = m_names.insert(key, name);
    return m_path + QLatin1Char('/') + *it;
}
