/*
 * Builds package files, either from a given list of entries or from a whole folder tree, and
 * leaves the writing itself to the platform composer. PackCswFolder walks every file below the
 * folder, hidden ones included, names each relative to the root with "\" separators, sorts the
 * entries by that name and writes them as one package.
 */
#include "client/package/CswPackageWriter.h"

#include <QDir>
#include <QDirIterator>
#include <algorithm>

CswResult WriteCswPackage(
    const QString &path, const TCswFileInfo &info, const QList<CswEntry> &entries, const QString &companyFlag2)
{
    return compose::writePackageFile(path, info, entries, companyFlag2);
}

CswResult PackCswFolder(
    const QString &folder, const TCswFileInfo &info, const QString &path, const QString &companyFlag2)
{
    const QDir root(folder);
    if (!root.exists())
        return CswResult::failure(QStringLiteral("no folder \"%1\"").arg(folder));
    QList<CswEntry> entries;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        QString name = root.relativeFilePath(file);
        name.replace('/', '\\');
        entries.append({name, {}, file});
    }
    // QDirIterator yields files in no fixed order, so sorting by name gives the name order the
    // header promises, whatever the file system lists first.
    std::sort(
        entries.begin(), entries.end(), [](const CswEntry &a, const CswEntry &b) { return a.fileName < b.fileName; });
    return WriteCswPackage(path, info, entries, companyFlag2);
}
