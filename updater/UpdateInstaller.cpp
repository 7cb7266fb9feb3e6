#include "updater/UpdateInstaller.h"

#include "platform/base/Clock.h"
#include "platform/base/DiskFiles.h"
#include "platform/base/ProgramDir.h"
#include "platform/base/SafePath.h"
#include "platform/install/Package.h"
#include "platform/zip/bsSkinUnZip.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace updater {
namespace {

using install::InstallRecord;

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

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

// One name of a file or a folder, as every file system holds it.
bool isPlainName(const QString &name)
{
    return base::isSafeRelativeName(name, base::OneName | base::NoDotParts | base::PortableParts);
}

// Copies from into a new file at to with the given permissions, and syncs it; the reason of
// a failure in *error. made hears of the new file as soon as it exists.
bool writeCopy(const QString &from, const QString &to, QFile::Permissions perms, QString *error,
    const std::function<bool(int fd, qint64 size, QString *error)> &made = {})
{
    QFile source(from);
    QFile copy(to);
    if (!source.open(QIODevice::ReadOnly)) {
        *error = from + QStringLiteral(": ") + source.errorString();
        return false;
    }
    if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        *error = to + QStringLiteral(": ") + copy.errorString();
        return false;
    }
    copy.setPermissions(perms);
    if (made && !made(copy.handle(), source.size(), error))
        return false;
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(1 << 16);
        if (chunk.isEmpty()) {
            *error = from + QStringLiteral(": ") + source.errorString();
            return false;
        }
        // Straight to the file, so that a full disk gives its own reason.
        if (!base::writeAll(copy.handle(), chunk.constData(), chunk.size())) {
            *error = to + QStringLiteral(": ") + systemError();
            return false;
        }
    }
    if (::fsync(copy.handle()) != 0) {
        *error = to + QStringLiteral(": ") + systemError();
        return false;
    }
    return true;
}

// Gives the file at target a second name; it stays at the target all the while. A file
// system without hard links gets a copy, written and synced under a scratch name first, so
// that the second name never holds less than the whole file.
// Each name made is noted in the record as soon as it exists.
bool keepSecondName(InstallRecord &record, qsizetype i, QString *error)
{
    const QString &target = record.files[i].target;
    const QString &second = record.files[i].backup;
    const QString scratch = InstallRecord::copyName(record.files[i].fresh);
    const QByteArray from = QFile::encodeName(target);
    if (::linkat(AT_FDCWD, from.constData(), AT_FDCWD, QFile::encodeName(second).constData(), 0) == 0)
        return record.noteFormer(i, second, error);
    const QFileInfo info(target);
    if (info.isSymLink()) {
        if (QFile::link(info.symLinkTarget(), second))
            return record.noteFormer(i, second, error);
        *error = second + QStringLiteral(": ") + systemError();
        return false;
    }
    const auto made = [&](int, qint64, QString *why) { return record.noteFormer(i, scratch, why); };
    if (!writeCopy(target, scratch, info.permissions(), error, made))
        return false;
    if (!renameOver(scratch, second)) {
        *error = second + QStringLiteral(": ") + systemError();
        return false;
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
    const QString name = findEntry(m_folder, install::packageName());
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

bool UpdateInstaller::failOnDisk(const QString &error)
{
    m_diskFailed = true;
    return failForNow(error);
}

UpdateInstaller::Result UpdateInstaller::install()
{
    // Held to the end. What an install cut short left behind goes first, whatever the
    // package.
    const install::InstallLock lock(m_folder);
    QString report;
    const InstallRecord::Recovery recovery
        = lock.busy() ? InstallRecord::Recovery::Busy : InstallRecord::recover(lock, &report);
    if (recovery == InstallRecord::Recovery::Busy) {
        m_error = QStringLiteral("another install is in progress");
        return Result::Failed;
    }
    m_package = packagePath();
    if (m_package.isEmpty()) {
        m_error = install::packageName() + QStringLiteral(" not found");
        return Result::NoPackage;
    }
    // The record names the package by its one name: one spelled otherwise takes it first.
    if (QFileInfo(m_package).fileName() != install::packageName()) {
        const QString exact = m_folder + '/' + install::packageName();
        if (!base::present(exact) && renameOver(m_package, exact))
            m_package = exact;
    }
    // The install before stays until it can be ended; this package waits for a later start.
    if (recovery == InstallRecord::Recovery::Postponed || recovery == InstallRecord::Recovery::Stuck) {
        failForNow(recovery == InstallRecord::Recovery::Stuck
                ? report
                : QStringLiteral("an earlier install cannot be ended yet"));
        keepPackageAside();
        return Result::Failed;
    }
    // A package handed over now supersedes one kept for another try.
    QFile::remove(m_folder + '/' + install::retryPackageName());
    step(QStringLiteral("正在准备升级，请稍候..."));
    if (!unpack() || !checkManifest()) {
        emptyTemp();
        keepPackageAside();
        step(QString());
        return m_diskFailed ? Result::DiskFailed : Result::Incomplete;
    }
    if (!prepare() || !placeFiles() || !stampVersion()) {
        if (m_record.written())
            m_record.undo();
        else
            emptyTemp();
        keepPackageAside();
        step(QString());
        return m_diskFailed ? Result::DiskFailed : Result::Failed;
    }
    finish();
    step(QString());
    return Result::Installed;
}

void UpdateInstaller::emptyTemp()
{
    base::emptyFolder(m_temp);
}

bool UpdateInstaller::unpack()
{
    // Whatever an earlier install left in Temp must not count as part of this package. A
    // link standing at Temp is removed, never followed. Only the one name is the install's:
    // a folder spelled otherwise is the user's.
    m_temp = m_folder + '/' + InstallRecord::tempName();
    const QFileInfo temp(m_temp);
    if (temp.isSymLink() || (temp.exists() && !temp.isDir()))
        QFile::remove(m_temp);
    else if (temp.isDir() && !QDir(m_temp).removeRecursively())
        return failOnDisk(QStringLiteral("Temp cannot be emptied"));
    if (!QDir().mkpath(m_temp))
        return failOnDisk(QStringLiteral("Temp cannot be made: ") + systemError());

    const zipio::ZipResult r = TbsSkinUnZip().Unzip(m_package, m_temp);
    if (r.status == zipio::ZipStatus::WriteFailed || r.status == zipio::ZipStatus::CannotOpen)
        return failOnDisk(r.detail);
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
        // The program folder itself, or folders below it; a final separator is usual.
        const QStringList parts = base::safeNameParts(file.path, base::NoDotParts | base::PortableParts);
        if (!file.path.isEmpty() && parts.isEmpty())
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
        // The install's own files are no place for a package's.
        if (InstallRecord::isOwnName(fileName.toLower()))
            return fail(QStringLiteral("one of the install's own names: ") + what);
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

bool UpdateInstaller::prepare()
{
    // Every name the install will use is fixed and recorded before anything is made. Names
    // of the install's own that something holds already (left by an install whose record
    // was set aside) are not this install's to remove: it takes free ones.
    QDateTime stamp = base::now();
    m_record.package = m_package;
    m_record.temp = m_temp;
    m_record.noteUnpacked();
    std::optional<QString> installed;
    if (!install::installedVersion(m_folder, &installed))
        return failForNow(QStringLiteral("database: the installed version cannot be read"));
    if (installed != m_manifest.version)
        m_record.version = m_manifest.version;
    qsizetype spare = m_targets.size();
    const auto taken = [](const QString &folder, qsizetype n) {
        const QString fresh = folder + '/' + InstallRecord::freshName(n);
        return base::present(fresh) || base::present(InstallRecord::copyName(fresh))
            || base::present(folder + '/' + InstallRecord::backupName(n));
    };
    for (qsizetype i = 0; i < m_targets.size(); ++i) {
        const Target &t = m_targets[i];
        // Outermost first, so that they are made in order and taken back the other way.
        QStringList missing;
        for (QString f = t.folder; !QFileInfo(f).exists() && !m_record.madeFolders.contains(f); f = QFileInfo(f).path())
            missing.prepend(f);
        m_record.madeFolders += missing;
        qsizetype n = i;
        while (taken(t.folder, n))
            n = spare++;
        const QString target = t.folder + '/' + t.fileName;
        InstallRecord::File file;
        file.target = target;
        file.fresh = t.folder + '/' + InstallRecord::freshName(n);
        // The running updater replaces itself this way; its former self stays beside it.
        if (base::present(target)) {
            if (t.isUpdater) {
                while (base::present(target + stamp.toString(QStringLiteral("yyyyMMddhhmmss"))))
                    stamp = stamp.addSecs(1);
                file.backup = target + stamp.toString(QStringLiteral("yyyyMMddhhmmss"));
            } else {
                file.backup = t.folder + '/' + InstallRecord::backupName(n);
            }
            file.keep = t.isUpdater;
        }
        m_record.files.append(file);
    }
    QString error;
    if (!m_record.write(m_folder, &error))
        return failOnDisk(error);

    // Each new folder's entry is on disk before the version that needs it can be.
    for (const QString &f : std::as_const(m_record.madeFolders)) {
        if (!QDir().mkdir(f) || !base::syncFolder(QFileInfo(f).path()))
            return failOnDisk(f + QStringLiteral(": ") + systemError());
    }
    QSet<QString> folders;
    for (qsizetype i = 0; i < m_targets.size(); ++i) {
        const Target &t = m_targets[i];
        const InstallRecord::File &file = m_record.files[i];
        step(QStringLiteral("正在升级  ") + QFileInfo(t.source).fileName() + QStringLiteral("..."));
        // A replaced file keeps its permissions; a new program is made executable.
        const QFileInfo before(file.target);
        QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
        if (!file.backup.isEmpty() && !before.isSymLink())
            perms = before.permissions();
        else if (t.fileName.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
            perms |= QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
        const auto made = [&](int fd, qint64 size, QString *why) { return m_record.notePlaced(i, fd, size, why); };
        if (!writeCopy(t.source, file.fresh, perms, &error, made))
            return failOnDisk(error);
        folders.insert(t.folder);
    }
    for (const QString &f : std::as_const(folders)) {
        if (!base::syncFolder(f))
            return failOnDisk(f + QStringLiteral(": ") + systemError());
    }
    // The new files' identities are on the disk before any of them takes a target's place.
    if (!m_record.sync(&error))
        return failOnDisk(error);
    return true;
}

bool UpdateInstaller::placeFiles()
{
    for (qsizetype i = 0; i < m_targets.size(); ++i) {
        const Target &t = m_targets[i];
        const InstallRecord::File &file = m_record.files[i];
        if (!file.backup.isEmpty()) {
            // The former file gets its second name while it still stands at the target.
            QString error;
            if (!keepSecondName(m_record, i, &error))
                return failOnDisk(error);
            if (!base::syncFolder(t.folder))
                return failOnDisk(t.folder + QStringLiteral(": ") + systemError());
        }
        if (!renameOver(file.fresh, file.target))
            return failOnDisk(file.target + QStringLiteral(": ") + systemError());
        if (m_placed)
            m_placed(t.fileName);
    }
    for (const Target &t : std::as_const(m_targets)) {
        if (!base::syncFolder(t.folder))
            return failOnDisk(t.folder + QStringLiteral(": ") + systemError());
    }
    return true;
}

bool UpdateInstaller::stampVersion()
{
    step(QStringLiteral("正在更新版本号..."));
    // The version must be on disk before the package goes, or a power cut could leave the
    // new files under the old version with nothing left to install.
    QString error;
    switch (install::commitVersion(m_folder, m_manifest.version, &error)) {
    case install::VersionCommit::Failed:
        return failForNow(QStringLiteral("version: ") + error);
    case install::VersionCommit::Committed:
        // Committed, so the install is over, but a power cut could still take the version:
        // the record stays, and the next start reads the version to end or take back.
        m_versionNotOnDisk = true;
        return true;
    case install::VersionCommit::OnDisk:
        break;
    }
    return true;
}

bool UpdateInstaller::finish()
{
    if (m_versionNotOnDisk)
        return false;
    QString error;
    if (!m_record.markDone(&error)) {
        m_error = error;
        return false;
    }
    // A package that stays would be handed over and installed again at every start.
    if (!QFile::remove(m_package))
        keepPackageAside();
    return m_record.finish();
}

void UpdateInstaller::keepPackageAside()
{
    const QString aside = m_folder + '/' + (m_passing ? install::retryPackageName() : install::refusedPackageName());
    QFile::remove(aside);
    renameOver(m_package, aside);
}

} // namespace updater
