/*
 * Gives fuzz targets a process-wide temporary program folder, a copy of the built database in it,
 * sorted folder listings and an abort that marks a finding. initProcess must run before root or
 * installDatabase, since both use the folder it sets up.
 */
#include "fuzz/support/FuzzSupport.h"

#include "platform/base/ProgramDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace fuzz {

namespace {
std::unique_ptr<QCoreApplication> g_app;
std::unique_ptr<QTemporaryDir> g_root;
// The count and vector live for the whole process because QCoreApplication keeps references to
// them.
int g_argc = 1;
char g_arg0[] = "fuzz";
char *g_argv[] = {g_arg0, nullptr};
} // namespace

void fail(const char *file, int line, const QString &message)
{
    std::fprintf(stderr, "\n==FUZZ== invariant broken at %s:%d\n==FUZZ== %s\n", file, line, qPrintable(message));
    std::fflush(stderr);
    std::abort();
}

void initProcess()
{
    // A second call returns at once, so every target and helper may call it.
    if (g_root)
        return;
    // A target that shows windows makes its own QApplication first.
    if (!QCoreApplication::instance())
        g_app = std::make_unique<QCoreApplication>(g_argc, g_argv);
    g_root = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/corvello-fuzz-XXXXXX"));
    if (!g_root->isValid())
        fail(__FILE__, __LINE__, QStringLiteral("cannot create a temporary folder"));
    QDir(g_root->path()).mkpath(QStringLiteral("program/Data"));
    base::setProgramDir(g_root->path() + QStringLiteral("/program"));
    // Static destructors run after libFuzzer's exit; the folder must go before Qt does.
    std::atexit([] {
        g_root.reset();
        g_app.reset();
    });
}

QString root()
{
    return g_root->path();
}

bool installDatabase()
{
    const QString target = base::programPath(QStringLiteral("Data/Tavinor.sdb"));
    // An earlier copy is removed first because QFile::copy does not overwrite an existing file.
    QFile::remove(target);
    if (!QFile::copy(QStringLiteral(CORVELLO_BUILT_DB), target))
        return false;
    // The copy is made owner read-write so the database can be written even when the built file is
    // read-only.
    return QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
}

QStringList treeOf(const QString &folder)
{
    QStringList out;
    QDirIterator it(
        folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    const QDir base(folder);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo fi = it.fileInfo();
        // Paths are relative to folder, such as "week/2026-49.xml"; the iterator is not told to
        // follow links, so a link to a folder is listed but not entered.
        out << base.relativeFilePath(path) + (fi.isSymLink() ? QStringLiteral("@") : QString());
    }
    out.sort();
    return out;
}

void freshFolder(const QString &folder)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
}

} // namespace fuzz
