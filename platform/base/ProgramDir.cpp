/*
 * Keeps the program folder in one string guarded by a mutex. It is filled on first use from the
 * executable's location unless setProgramDir set it before. Relative paths are resolved under it
 * one component at a time, matching existing entries without regard to case.
 */
#include "platform/base/ProgramDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>

namespace base {
namespace {
QMutex g_mutex;
QString g_dir;

QString executableDir()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Without an application object, the folder is the canonical path of /proc/self/exe with its
    // last element cut off.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section('/', 0, -2);
}
} // namespace

QString programDir()
{
    QMutexLocker lock(&g_mutex);
    if (g_dir.isEmpty())
        g_dir = executableDir();
    return g_dir;
}

void setProgramDir(const QString &dir)
{
    QMutexLocker lock(&g_mutex);
    g_dir = QDir::cleanPath(dir);
}

QString resolvePath(const QString &base, const QString &relative)
{
    QString rel = relative;
    rel.replace('\\', '/');
    const QStringList parts = rel.split('/', Qt::SkipEmptyParts);
    QString current = QDir::cleanPath(base);
    for (const QString &part : parts) {
        const QString exact = current + '/' + part;
        // An exact match is tried first, so a component whose case already fits costs no folder
        // listing.
        if (QFileInfo::exists(exact)) {
            current = exact;
            continue;
        }
        QString found;
        const QStringList entries
            = QDir(current).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &e : entries) {
            if (e.compare(part, Qt::CaseInsensitive) == 0) {
                found = e;
                break;
            }
        }
        // The first entry matching without regard to case wins. When none matches, the component
        // is kept as given, so the result can name a path not yet there: with "csw" present, "/p"
        // and "CSW\\x.txt" give "/p/csw/x.txt".
        current += '/' + (found.isEmpty() ? part : found);
    }
    return current;
}

QString fileSystemPath(const QString &path)
{
    QString p = path;
    p.replace('\\', '/');
    // An absolute path is only cleaned, without any lookup by case.
    return QDir::isAbsolutePath(p) ? QDir::cleanPath(p) : programPath(p);
}

QString programPath(const QString &relative)
{
    return resolvePath(programDir(), relative);
}

} // namespace base
