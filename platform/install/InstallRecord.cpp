#include "platform/install/InstallRecord.h"

#include "platform/base/ProgramDir.h"
#include "platform/base/SafePath.h"
#include "platform/db/Connection.h"
#include "platform/db/DatabaseKey.h"
#include "platform/db/Recordset.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace install {
namespace {

const QByteArray kHeader = "corvello install 1";

QByteArray nativeName(const QString &path)
{
    return QFile::encodeName(path);
}

// Whether anything stands at path, a dangling link included.
bool present(const QString &path)
{
    struct stat st;
    return ::lstat(nativeName(path).constData(), &st) == 0;
}

bool removeFile(const QString &path)
{
    return ::unlink(nativeName(path).constData()) == 0 || errno == ENOENT;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    return base::writeAll(fd, bytes.constData(), bytes.size());
}

QString systemError(const QString &path)
{
    return path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

bool matches(const QString &pattern, const QString &name)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(name).hasMatch();
}

} // namespace

InstallLock::InstallLock(const QString &folder) : m_folder(QDir::cleanPath(folder))
{
    const QString canonical = QFileInfo(m_folder).canonicalFilePath();
    const QByteArray digest
        = QCryptographicHash::hash(nativeName(canonical.isEmpty() ? m_folder : canonical), QCryptographicHash::Sha1)
              .toHex();
    m_lock = base::FileLock(base::runtimeFolder() + QStringLiteral("/corvello-install-") + QString::fromLatin1(digest)
        + QStringLiteral(".lock"));
}

bool InstallRecord::isOwnName(const QString &name)
{
    return name == fileName() || matches(QStringLiteral("\\.update-\\d+(\\.copy)?|\\.former-\\d+"), name);
}

InstallRecord::~InstallRecord()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool InstallRecord::write(const QString &folder, QString *error)
{
    m_folder = QDir::cleanPath(folder);
    const QString prefix = m_folder + '/';
    QByteArray text = kHeader + '\n';
    bool inside = true;
    // Paths relative to the folder, as bytes, so that a moved folder still reads right and
    // no name can break a line.
    const auto field = [&](const QString &path) -> QByteArray {
        if (path.isEmpty())
            return {};
        if (!path.startsWith(prefix))
            inside = false;
        return nativeName(path.mid(prefix.size())).toPercentEncoding();
    };
    text += "package\t" + field(package) + '\n';
    text += "temp\t" + field(temp) + '\n';
    if (version)
        text += "version\t" + version->toUtf8().toPercentEncoding() + '\n';
    for (const QString &f : madeFolders)
        text += "folder\t" + field(f) + '\n';
    for (const File &f : files) {
        text += "file\t" + field(f.target) + '\t' + field(f.fresh) + '\t' + field(f.backup) + '\t'
            + (f.keep ? "1" : "0") + '\n';
    }
    text += "end\n";
    if (!inside) {
        *error = QStringLiteral("install record: a path outside ") + m_folder;
        return false;
    }

    const QString path = m_folder + '/' + fileName();
    m_fd = ::open(nativeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (m_fd < 0) {
        *error = systemError(path);
        return false;
    }
    // Held from the start, for a program of another machine sharing the folder: one starting
    // between the create and the lock would take the empty record for an abandoned one.
    struct stat st;
    if (base::FileLock::lock(m_fd) == base::FileLock::State::Busy || ::fstat(m_fd, &st) != 0 || st.st_nlink == 0) {
        *error = path + QStringLiteral(": taken by another program");
        // Whatever stands at the path now is not this install's to remove.
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    if (!writeAll(m_fd, text) || ::fsync(m_fd) != 0 || !base::syncFolder(m_folder)) {
        *error = systemError(path);
        remove();
        return false;
    }
    return true;
}

bool InstallRecord::markDone(QString *error)
{
    if (m_fd < 0 || !writeAll(m_fd, "done\n") || ::fsync(m_fd) != 0) {
        *error = systemError(fileName());
        return false;
    }
    return true;
}

bool InstallRecord::undo()
{
    bool ok = true;
    QSet<QString> touched;
    for (auto it = files.crbegin(); it != files.crend(); ++it) {
        ok = removeFile(it->fresh) && ok;
        ok = removeFile(copyName(it->fresh)) && ok;
        if (!it->backup.isEmpty()) {
            // Nothing to do until the former file had its second name; from then on the
            // target may hold either.
            if (present(it->backup)) {
                ok = std::rename(nativeName(it->backup).constData(), nativeName(it->target).constData()) == 0 && ok;
                // Both names on one file: the rename did nothing.
                if (present(it->backup))
                    ok = removeFile(it->backup) && ok;
            }
        } else if (present(it->target) && !QFileInfo(it->target).isDir()) {
            ok = removeFile(it->target) && ok;
        }
        touched.insert(QFileInfo(it->target).path());
    }
    for (auto it = madeFolders.crbegin(); it != madeFolders.crend(); ++it) {
        QDir().rmdir(*it);
        touched.insert(QFileInfo(*it).path());
    }
    base::emptyFolder(temp);
    for (const QString &f : std::as_const(touched))
        base::syncFolder(f);
    // A record whose undo failed stays, so that the next start tries again.
    return ok && remove();
}

bool InstallRecord::finish()
{
    bool ok = removeFile(package);
    if (!package.isEmpty())
        base::syncFolder(QFileInfo(package).path());
    for (const File &f : std::as_const(files)) {
        ok = removeFile(f.fresh) && ok;
        ok = removeFile(copyName(f.fresh)) && ok;
        if (!f.backup.isEmpty() && !f.keep)
            ok = removeFile(f.backup) && ok;
    }
    base::emptyFolder(temp);
    return remove() && ok;
}

bool InstallRecord::remove()
{
    const bool ok = removeFile(m_folder + '/' + fileName());
    base::syncFolder(m_folder);
    ::close(m_fd);
    m_fd = -1;
    return ok;
}

InstallRecord::Reading InstallRecord::read(const QString &folder)
{
    QByteArray text;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Reading::Refused;
        if (n == 0)
            break;
        text.append(buf, n);
    }
    const QList<QByteArray> lines = text.split('\n');
    if (lines.first() != kHeader)
        return (kHeader + '\n').startsWith(text) ? Reading::Partial : Reading::Refused;
    const QString root = QFileInfo(folder).canonicalFilePath();
    bool ok = !root.isEmpty();
    // Every path a plain relative one, and none that reaches outside through a folder that
    // is a link: anything else is not a path this record was written with.
    const auto path = [&](const QByteArray &field) -> QString {
        const QStringList parts = base::safeNameParts(QFile::decodeName(QByteArray::fromPercentEncoding(field)),
            base::NoDotParts | base::NoEmptyParts | base::PortableParts);
        if (parts.isEmpty()) {
            ok = false;
            return {};
        }
        QString at = folder;
        for (const QString &part : parts.first(parts.size() - 1)) {
            at += '/' + part;
            const QString canonical = QFileInfo(at).canonicalFilePath();
            if (!canonical.isEmpty() && canonical != root && !canonical.startsWith(root + '/'))
                ok = false;
        }
        return folder + '/' + parts.join('/');
    };
    // The package and the scratch folder stand in the folder under their fixed names.
    const auto fixed = [&](const QByteArray &field, const QString &name) -> QString {
        const QString p = path(field);
        if (QFileInfo(p).path() != folder || QFileInfo(p).fileName().compare(name, Qt::CaseInsensitive) != 0)
            ok = false;
        return p;
    };
    // A new or former file stands beside its target under the install's own name.
    const auto beside = [&](const QString &target, const QByteArray &field, const QString &pattern) -> QString {
        const QString p = path(field);
        if (QFileInfo(p).path() != QFileInfo(target).path() || !matches(pattern, QFileInfo(p).fileName()))
            ok = false;
        return p;
    };
    bool ended = false;
    bool done = false;
    for (const QByteArray &line : lines.mid(1)) {
        const QList<QByteArray> f = line.split('\t');
        if (ended) {
            done = done || line == "done";
        } else if (f.first() == "end") {
            ended = true;
        } else if (f.first() == "package" && f.size() == 2) {
            package = fixed(f[1], packageName());
        } else if (f.first() == "temp" && f.size() == 2) {
            temp = fixed(f[1], tempName());
        } else if (f.first() == "version" && f.size() == 2) {
            version = QString::fromUtf8(QByteArray::fromPercentEncoding(f[1]));
        } else if (f.first() == "folder" && f.size() == 2) {
            madeFolders.append(path(f[1]));
        } else if (f.first() == "file" && f.size() == 5 && (f[4] == "0" || f[4] == "1")) {
            File file;
            file.target = path(f[1]);
            if (isOwnName(QFileInfo(file.target).fileName()))
                ok = false;
            file.fresh = beside(file.target, f[2], QStringLiteral("\\.update-\\d+"));
            file.keep = f[4] == "1";
            // The updater's former self, kept, carries its name and the time of the install.
            if (!f[3].isEmpty()) {
                file.backup = beside(file.target, f[3],
                    file.keep
                        ? QRegularExpression::escape(QFileInfo(file.target).fileName()) + QStringLiteral("\\d{14}")
                        : QStringLiteral("\\.former-\\d+"));
            }
            files.append(file);
        } else {
            ok = false;
        }
    }
    // Cut short while it was being written, its last line may be cut too.
    if (!ended)
        return Reading::Partial;
    if (!ok || package.isEmpty() || temp.isEmpty())
        return Reading::Refused;
    m_done = done;
    return Reading::Whole;
}

InstallRecord::Recovery InstallRecord::recover(const QString &folder)
{
    const InstallLock lock(folder);
    if (lock.busy())
        return Recovery::Busy;
    return recover(lock);
}

InstallRecord::Recovery InstallRecord::recover(const InstallLock &held)
{
    // Where no lock works at all (not even in the runtime folder), recovery goes ahead: the
    // client runs it holding its single-instance lock, the updater at its start and before
    // an install of its own.
    InstallRecord record;
    record.m_folder = held.folder();
    const QString path = record.m_folder + '/' + fileName();
    // Open for writing too: NFS gives a lock only on a descriptor that may write.
    record.m_fd = ::open(nativeName(path).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (record.m_fd < 0)
        return Recovery::Nothing;
    // The runtime folder's lock covers this machine; the record's, where its file system has
    // working locks, a program of another machine sharing the folder.
    if (base::FileLock::lock(record.m_fd) == base::FileLock::State::Busy)
        return Recovery::Busy;
    struct stat st;
    if (::fstat(record.m_fd, &st) != 0 || st.st_nlink == 0)
        return Recovery::Nothing;
    if (const Reading reading = record.read(record.m_folder); reading != Reading::Whole) {
        // Cut short while it was being written, the install had not begun; one that names
        // what the installer never writes is not acted on.
        record.remove();
        return reading == Reading::Partial ? Recovery::Undone : Recovery::Refused;
    }
    if (!record.m_done && record.version) {
        // The version committed is the mark of an install that is over.
        std::optional<QString> installed;
        if (!installedVersion(record.m_folder, &installed)) {
            ::close(record.m_fd);
            record.m_fd = -1;
            return Recovery::Postponed;
        }
        record.m_done = installed == record.version;
    }
    if (record.m_done) {
        record.finish();
        return Recovery::Finished;
    }
    record.undo();
    return Recovery::Undone;
}

bool installedVersion(const QString &folder, std::optional<QString> *version)
{
    const QString path = base::resolvePath(folder, QStringLiteral("Data/Tavinor.SDB"));
    if (!QFileInfo::exists(path)) {
        version->reset();
        return true;
    }
    db::Connection conn;
    if (!conn.open(path, db::databasePassword()))
        return false;
    db::Recordset rs;
    if (!rs.open(conn, QStringLiteral("select ParamValue from SysParams where ParamKey='Version'")))
        return false;
    *version = rs.isEmpty() ? std::nullopt : std::optional<QString>(rs.field(0).asString());
    return true;
}

} // namespace install
