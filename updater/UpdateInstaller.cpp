#include "updater/UpdateInstaller.h"

#include "platform/base/Clock.h"
#include "platform/base/ProgramDir.h"
#include "platform/db/Connection.h"
#include "platform/db/Transaction.h"
#include "platform/zip/bsSkinUnZip.h"
#include "updater/Common.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTemporaryFile>

#include <climits>
#include <cstdio>

namespace updater {
namespace {

bool renameOver(const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// The entry of a folder whose name equals name without regard to case; empty when none.
QString findEntry(const QString &folder, const QString &name)
{
    if (QFileInfo::exists(folder + '/' + name) || QFileInfo(folder + '/' + name).isSymLink())
        return name;
    const QStringList entries
        = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &e : entries) {
        if (e.compare(name, Qt::CaseInsensitive) == 0)
            return e;
    }
    return {};
}

bool isPlainName(const QString &name)
{
    // A name no file system holds would fail at every try.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || QFile::encodeName(name).size() > NAME_MAX)
        return false;
    for (const QChar c : name) {
        if (c == '/' || c == '\\' || c == ':' || c.unicode() < 0x20)
            return false;
    }
    return true;
}

// The components of a destination folder; false when the path is absolute, names a drive
// or climbs. Both separators are taken, and a missing final separator is forgiven.
bool folderParts(const QString &path, QStringList *parts)
{
    if (path.startsWith('\\') || path.startsWith('/'))
        return false;
    QString p = path;
    p.replace('/', '\\');
    for (const QString &part : p.split('\\', Qt::SkipEmptyParts)) {
        if (!isPlainName(part))
            return false;
        parts->append(part);
    }
    return true;
}

bool isInside(const QString &canonical, const QString &root)
{
    return canonical == root || canonical.startsWith(root + '/');
}

} // namespace

UpdateInstaller::UpdateInstaller(const QString &folder) : m_folder(QDir::cleanPath(folder)) { }

QString UpdateInstaller::packagePath() const
{
    const QString name = findEntry(m_folder, QStringLiteral("Tavinor.sky"));
    return name.isEmpty() || !QFileInfo(m_folder + '/' + name).isFile() ? QString() : m_folder + '/' + name;
}

void UpdateInstaller::step(const QString &text)
{
    if (m_step)
        m_step(text);
}

bool UpdateInstaller::fail(const QString &error)
{
    m_error = error;
    return false;
}

bool UpdateInstaller::failForNow(const QString &error)
{
    m_passing = true;
    return fail(error);
}

UpdateInstaller::Result UpdateInstaller::install()
{
    m_package = packagePath();
    if (m_package.isEmpty()) {
        m_error = QStringLiteral("Tavinor.sky not found");
        return Result::NoPackage;
    }
    // A package handed over now supersedes one kept for another try.
    QFile::remove(m_folder + '/' + retryName());
    step(QStringLiteral("正在准备升级，请稍候..."));
    if (!unpack() || !checkManifest()) {
        keepPackageAside();
        return Result::Incomplete;
    }
    if (!placeFiles() || !stampVersion()) {
        undo();
        keepPackageAside();
        step(QString());
        return Result::Failed;
    }
    finish();
    step(QString());
    return Result::Installed;
}

bool UpdateInstaller::unpack()
{
    // Whatever an earlier install left in Temp must not count as part of this package. A
    // link standing at Temp is removed, never followed.
    m_temp = m_folder + '/'
        + (findEntry(m_folder, QStringLiteral("Temp")).isEmpty() ? QStringLiteral("Temp")
                                                                 : findEntry(m_folder, QStringLiteral("Temp")));
    const QFileInfo temp(m_temp);
    if (temp.isSymLink() || (temp.exists() && !temp.isDir()))
        QFile::remove(m_temp);
    else if (temp.isDir() && !QDir(m_temp).removeRecursively())
        return failForNow(QStringLiteral("Temp cannot be emptied"));
    if (!QDir().mkpath(m_temp))
        return failForNow(QStringLiteral("Temp cannot be made"));

    const zipio::ZipResult r = TbsSkinUnZip().Unzip(m_package, m_temp);
    if (r.status == zipio::ZipStatus::WriteFailed || r.status == zipio::ZipStatus::CannotOpen)
        return failForNow(QStringLiteral("unzip: ") + r.detail);
    if (!r.ok())
        return fail(QStringLiteral("unzip: ") + r.detail);
    return true;
}

bool UpdateInstaller::checkManifest()
{
    const QString manifestName = findEntry(m_temp, QStringLiteral("update.xml"));
    if (manifestName.isEmpty())
        return fail(QStringLiteral("update.xml missing"));
    QString error;
    if (!UpdateManifest::load(m_temp + '/' + manifestName, &m_manifest, &error))
        return fail(QStringLiteral("update.xml: ") + error);

    const QString root = QFileInfo(m_folder).canonicalFilePath();
    QSet<QString> targets;
    for (const UpdateManifest::File &file : m_manifest.files) {
        const QString what = file.path + file.name;
        if (!isPlainName(file.name))
            return fail(QStringLiteral("refused name: ") + what);
        QStringList parts;
        if (!folderParts(file.path, &parts))
            return fail(QStringLiteral("refused path: ") + what);
        const QString sourceName = findEntry(m_temp, file.name);
        if (sourceName.isEmpty() || !QFileInfo(m_temp + '/' + sourceName).isFile())
            return fail(QStringLiteral("not in the package: ") + file.name);

        // Existing folders are taken in their own spelling; whatever exists must really lie
        // inside the program folder once links are resolved.
        QString folder = m_folder;
        for (const QString &part : parts) {
            const QString existing = findEntry(folder, part);
            folder += '/' + (existing.isEmpty() ? part : existing);
            const QFileInfo info(folder);
            if (info.exists() || info.isSymLink()) {
                if (!info.isDir() || !isInside(info.canonicalFilePath(), root))
                    return fail(QStringLiteral("outside the program folder: ") + what);
            }
        }
        // Temp is the install's own scratch folder.
        if (QFileInfo(folder).canonicalFilePath() == QFileInfo(m_temp).canonicalFilePath())
            return fail(QStringLiteral("into the scratch folder: ") + what);
        const QString existing = findEntry(folder, file.name);
        const QString fileName = existing.isEmpty() ? file.name : existing;
        const QFileInfo target(folder + '/' + fileName);
        if (target.isDir() && !target.isSymLink())
            return fail(QStringLiteral("a folder stands at the target: ") + what);
        if (QFile::encodeName(folder + '/' + fileName).size() >= PATH_MAX)
            return fail(QStringLiteral("refused path: ") + what);
        const QString key = (folder + '/' + fileName).toLower();
        if (targets.contains(key))
            return fail(QStringLiteral("listed twice: ") + what);
        targets.insert(key);

        Target t;
        t.source = m_temp + '/' + sourceName;
        t.folder = folder;
        t.fileName = fileName;
        t.isUpdater = file.name.toLower() == QLatin1String("update.exe");
        m_targets.append(t);
    }
    return true;
}

bool UpdateInstaller::placeFiles()
{
    const QString stamp = base::now().toString(QStringLiteral("yyyyMMddhhmmss"));
    for (Target &t : m_targets) {
        step(QStringLiteral("正在升级  ") + QFileInfo(t.source).fileName() + QStringLiteral("..."));
        if (!QFileInfo(t.folder).isDir()) {
            // Remember every folder made, outermost first, to take them away again on failure.
            QStringList missing;
            for (QString f = t.folder; !QFileInfo(f).exists(); f = QFileInfo(f).path())
                missing.prepend(f);
            for (const QString &f : missing) {
                if (!QDir().mkdir(f))
                    return failForNow(QStringLiteral("cannot make ") + f);
                m_madeFolders.append(f);
            }
        }
        const QString target = t.folder + '/' + t.fileName;
        const QFileInfo before(target);
        const bool exists = before.exists() || before.isSymLink();

        QFile source(t.source);
        QTemporaryFile fresh(t.folder + QStringLiteral("/.update-XXXXXX"));
        if (!source.open(QIODevice::ReadOnly) || !fresh.open())
            return failForNow(QStringLiteral("cannot copy ") + t.fileName);
        while (!source.atEnd()) {
            const QByteArray chunk = source.read(1 << 16);
            if (chunk.isEmpty() || fresh.write(chunk) != chunk.size())
                return failForNow(QStringLiteral("cannot copy ") + t.fileName);
        }
        if (!fresh.flush())
            return failForNow(QStringLiteral("cannot copy ") + t.fileName);
        // A replaced file keeps its permissions; a new program is made executable.
        QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
        if (exists && !before.isSymLink())
            perms = before.permissions();
        else if (t.fileName.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
            perms |= QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
        fresh.setPermissions(perms);
        fresh.setAutoRemove(false);
        t.fresh = fresh.fileName();
        fresh.close();

        if (exists) {
            // The running updater replaces itself this way; its former self stays beside it.
            if (t.isUpdater) {
                t.backup = target + stamp;
            } else {
                QTemporaryFile name(t.folder + QStringLiteral("/.former-XXXXXX"));
                if (!name.open())
                    return failForNow(QStringLiteral("cannot move aside ") + t.fileName);
                t.backup = name.fileName();
            }
            if (!renameOver(target, t.backup)) {
                t.backup.clear();
                return failForNow(QStringLiteral("cannot move aside ") + t.fileName);
            }
        }
        if (!renameOver(t.fresh, target))
            return failForNow(QStringLiteral("cannot place ") + t.fileName);
        t.fresh.clear();
        t.placed = true;
    }
    return true;
}

bool UpdateInstaller::stampVersion()
{
    step(QStringLiteral("正在更新版本号..."));
    db::Connection conn;
    QString error;
    if (!openLocalDatabase(conn, &error))
        return failForNow(QStringLiteral("database: ") + (error.isEmpty() ? conn.lastError() : error));
    db::Transaction tx(conn);
    if (!tx.begun())
        return failForNow(QStringLiteral("database: ") + tx.begun().error());
    if (!SetSysParam(conn, QStringLiteral("Version"), m_manifest.version, &error)) {
        tx.rollback();
        return failForNow(QStringLiteral("version: ") + error);
    }
    if (const db::Result done = tx.commit(); !done)
        return failForNow(QStringLiteral("version: ") + done.error());
    return true;
}

void UpdateInstaller::undo()
{
    for (auto it = m_targets.rbegin(); it != m_targets.rend(); ++it) {
        const QString target = it->folder + '/' + it->fileName;
        if (!it->fresh.isEmpty())
            QFile::remove(it->fresh);
        if (it->placed && it->backup.isEmpty())
            QFile::remove(target);
        if (!it->backup.isEmpty())
            renameOver(it->backup, target);
    }
    for (auto it = m_madeFolders.rbegin(); it != m_madeFolders.rend(); ++it)
        QDir().rmdir(*it);
}

void UpdateInstaller::finish()
{
    for (const Target &t : m_targets) {
        if (!t.backup.isEmpty() && !t.isUpdater)
            QFile::remove(t.backup);
        QFile::remove(t.source);
    }
    // A package that stays would be handed over and installed again at every start.
    if (!QFile::remove(m_package))
        keepPackageAside();
}

void UpdateInstaller::keepPackageAside()
{
    const QString aside = m_folder + '/' + (m_passing ? retryName() : keptAsideName());
    QFile::remove(aside);
    renameOver(m_package, aside);
}

} // namespace updater
