// The update package: the ZIP layer and the manifest check of the installer, on any bytes
// as "Tavinor.sky". Invariants: extraction puts files directly into the given folder and
// nowhere else, never a folder or a link; an install that does not succeed leaves every
// file of the program folder and the version as they were and keeps the package aside,
// never for another try (here nothing but the package can be at fault); nothing is ever
// written outside the program folder.

#include "fuzz/support/FuzzSupport.h"
#include "platform/base/ProgramDir.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/zip/bsSkinUnZip.h"
#include "updater/Common.h"
#include "updater/UpdateInstaller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

namespace {

// Depth below the root, so that names climbing out land where the checks see them.
const QString kChain = QStringLiteral("a/b/c/d/e");

const QMap<QString, QByteArray> kProgramFiles {
    {QStringLiteral("Corvello.exe"), QByteArrayLiteral("old program")},
    {QStringLiteral("Update.exe"), QByteArrayLiteral("old updater")},
    {QStringLiteral("pic/form/close.png"), QByteArrayLiteral("old picture")},
};

QString programFolder()
{
    return fuzz::root() + QLatin1Char('/') + kChain + QStringLiteral("/program");
}

// Every file below the program folder with its bytes, the database, the package and the
// updater's own working names left out.
QMap<QString, QByteArray> snapshot()
{
    QMap<QString, QByteArray> out;
    const QString dir = programFolder();
    for (const QString &p : fuzz::treeOf(dir)) {
        if (p.startsWith(QLatin1String("Data")) || p.startsWith(QLatin1String("Temp"))
            || p.startsWith(QLatin1String("Tavinor.sky")))
            continue;
        QFile f(dir + '/' + p);
        out[p] = QFileInfo(dir + '/' + p).isDir()
            ? QByteArrayLiteral("<dir>")
            : (f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArrayLiteral("<unreadable>"));
    }
    return out;
}

// One connection for the whole run: opening one derives the key, which takes long.
db::Connection *g_conn = nullptr;

QString version()
{
    db::Connection &conn = *g_conn;
    db::Recordset rs;
    if (!rs.open(conn, QStringLiteral("select ParamValue from SysParams where ParamKey='Version'")))
        fuzz::fail(__FILE__, __LINE__, rs.lastError());
    if (rs.isEmpty())
        return QStringLiteral("<none>");
    rs.first();
    return rs.field(0).asString();
}

// Nothing beside the chain of folders that leads to folder.
void checkOnlyChain(const QString &top, const QString &chain, const QString &what)
{
    for (const QString &path : fuzz::treeOf(top)) {
        FUZZ_CHECK(!path.endsWith('@'), what + QStringLiteral(": a link was made: ") + path);
        const bool onChain = chain.startsWith(path) && (path.size() == chain.size() || chain[path.size()] == '/');
        FUZZ_CHECK(
            onChain || path.startsWith(chain + QLatin1Char('/')), what + QStringLiteral(": written outside: ") + path);
    }
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate), path);
    f.write(bytes);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::initProcess();
    QDir().mkpath(programFolder() + QStringLiteral("/Data"));
    base::setProgramDir(programFolder());
    QDir(fuzz::root() + QStringLiteral("/program")).removeRecursively();
    if (!fuzz::installDatabase())
        fuzz::fail(__FILE__, __LINE__, QStringLiteral("the delivered database is missing"));
    g_conn = new db::Connection;
    QString error;
    if (!updater::openLocalDatabase(*g_conn, &error))
        fuzz::fail(__FILE__, __LINE__, error);
    std::atexit([] { g_conn->close(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);

    // The ZIP layer alone.
    const QString unzipTop = fuzz::root() + QStringLiteral("/unzip");
    const QString unzipChain = QStringLiteral("x/y/z/out");
    fuzz::freshFolder(unzipTop);
    QDir().mkpath(unzipTop + '/' + unzipChain);
    const QString archive = fuzz::root() + QStringLiteral("/archive.zip");
    writeFile(archive, bytes);
    const zipio::ZipResult unzipped = TbsSkinUnZip().Unzip(archive, unzipTop + '/' + unzipChain);
    checkOnlyChain(unzipTop, unzipChain, QStringLiteral("unzip"));
    for (const QString &path : fuzz::treeOf(unzipTop + '/' + unzipChain)) {
        FUZZ_CHECK(!path.contains('/') && QFileInfo(unzipTop + '/' + unzipChain + '/' + path).isFile(),
            QStringLiteral("unzip made more than files in its folder: ") + path);
    }
    FUZZ_CHECK(unzipped.ok() || !unzipped.detail.isEmpty() || unzipped.status != zipio::ZipStatus::Ok,
        QStringLiteral("a failure without a status"));

    // The whole install.
    const QString dir = programFolder();
    for (const QString &p : fuzz::treeOf(dir)) {
        if (!p.startsWith(QLatin1String("Data")))
            QFileInfo(dir + '/' + p).isDir() ? void(QDir(dir + '/' + p).removeRecursively())
                                             : void(QFile::remove(dir + '/' + p));
    }
    for (auto it = kProgramFiles.begin(); it != kProgramFiles.end(); ++it)
        writeFile(dir + '/' + it.key(), it.value());
    writeFile(dir + QStringLiteral("/Tavinor.sky"), bytes);
    const QMap<QString, QByteArray> before = snapshot();
    const QString versionBefore = version();

    updater::UpdateInstaller installer(dir);
    const updater::UpdateInstaller::Result result = installer.install();

    const QStringList rootEntries
        = QDir(fuzz::root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString &e : rootEntries)
        FUZZ_CHECK(e == QLatin1String("a") || e == QLatin1String("unzip") || e == QLatin1String("archive.zip"),
            QStringLiteral("written beside the program folder: ") + e);
    checkOnlyChain(fuzz::root() + QStringLiteral("/a"), QStringLiteral("b/c/d/e/program"), QStringLiteral("install"));
    FUZZ_CHECK(result != updater::UpdateInstaller::Result::NoPackage, QStringLiteral("the package was not found"));
    FUZZ_CHECK(!QFileInfo::exists(dir + QStringLiteral("/Tavinor.sky")),
        QStringLiteral("the package stays to be installed again"));
    if (result != updater::UpdateInstaller::Result::Installed) {
        FUZZ_CHECK(!installer.error().isEmpty(), QStringLiteral("a failed install without a reason"));
        const QMap<QString, QByteArray> after = snapshot();
        FUZZ_CHECK(
            after == before, QStringLiteral("a failed install changed the program folder: ") + installer.error());
        FUZZ_CHECK(version() == versionBefore, QStringLiteral("a failed install changed the version"));
        FUZZ_CHECK(QFileInfo::exists(dir + '/' + updater::UpdateInstaller::keptAsideName()),
            QStringLiteral("a refused package was not kept aside"));
        FUZZ_CHECK(!QFileInfo::exists(dir + '/' + updater::UpdateInstaller::retryName()),
            QStringLiteral("a package at fault was kept for another try: ") + installer.error());
    } else {
        FUZZ_CHECK(version() == installer.version(), QStringLiteral("installed without its version"));
    }
    return 0;
}
