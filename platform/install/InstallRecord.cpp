#include "platform/install/InstallRecord.h"

#include "platform/base/SafePath.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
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

bool removeFile(const QString &path)
{
    return ::unlink(nativeName(path).constData()) == 0 || errno == ENOENT;
}

std::optional<struct stat> statOf(const QString &path)
{
    struct stat st;
    if (::lstat(nativeName(path).constData(), &st) != 0)
        return std::nullopt;
    return st;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

InstallRecord::Identity identityOf(const struct stat &st, qint64 size)
{
    return {quint64(st.st_dev), quint64(st.st_ino), size};
}

// Whether st is the file id names, by device and inode; the size is judged apart.
bool isSame(const struct stat &st, const InstallRecord::Identity &id)
{
    return quint64(st.st_dev) == id.device && quint64(st.st_ino) == id.inode;
}

// Whether st is the file the install made (a plain file, or the link that stood at a target
// and took its second name); a link is never taken for the file it leads to.
bool isMade(const std::optional<struct stat> &st, const std::optional<InstallRecord::Identity> &id)
{
    return st && id && isSame(*st, *id) && (S_ISREG(st->st_mode) || S_ISLNK(st->st_mode));
}

// The new file the install placed, whole: a plain file with its identity and size.
bool isPlaced(const std::optional<struct stat> &st, const std::optional<InstallRecord::Identity> &id)
{
    return isMade(st, id) && S_ISREG(st->st_mode) && st->st_size == id->size;
}

std::optional<QByteArray> contentOf(const QString &path, const struct stat &st)
{
    if (S_ISLNK(st.st_mode))
        return "->" + QFile::encodeName(QFile::symLinkTarget(path));
    const int fd = ::open(nativeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    QByteArray bytes;
    // A file that cannot be read whole is no copy of anything.
    const bool whole = base::readAll(fd, &bytes);
    ::close(fd);
    return whole ? std::optional(bytes) : std::nullopt;
}

// Whether b holds nothing a holds not: the same kind of file with the same bytes.
bool sameContent(const QString &a, const struct stat &sa, const QString &b, const struct stat &sb)
{
    if ((sa.st_mode & S_IFMT) != (sb.st_mode & S_IFMT) || !(S_ISREG(sa.st_mode) || S_ISLNK(sa.st_mode))
        || sa.st_size != sb.st_size)
        return false;
    const std::optional<QByteArray> first = contentOf(a, sa);
    const std::optional<QByteArray> second = contentOf(b, sb);
    return first && second && *first == *second;
}

// A line after the record's end: what kind of file, which one (an index into the files, or
// a path), and its identity.
QByteArray identityLine(const QByteArray &kind, const QByteArray &which, const InstallRecord::Identity &id)
{
    return kind + '\t' + which + '\t' + QByteArray::number(id.device) + '\t' + QByteArray::number(id.inode) + '\t'
        + QByteArray::number(id.size) + '\n';
}

// The identity such a line gives; nothing when a number in it is cut short or none.
std::optional<InstallRecord::Identity> parseIdentity(const QList<QByteArray> &f)
{
    bool device = false, inode = false, size = false;
    const InstallRecord::Identity id {f[2].toULongLong(&device), f[3].toULongLong(&inode), f[4].toLongLong(&size)};
    return device && inode && size ? std::optional(id) : std::nullopt;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    return base::writeAll(fd, bytes.constData(), bytes.size());
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

QString systemError(const QString &path)
{
    return path + QStringLiteral(": ") + errnoText();
}

// A record recovery cannot act on is said on standard error and to the caller.
void tell(const QString &text, QString *report)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    if (report)
        *report = text;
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

QString InstallRecord::setAsideName(int n)
{
    return fileName() + (n == 0 ? QStringLiteral(".bad") : QStringLiteral(".bad-%1").arg(n));
}

bool InstallRecord::isOwnName(const QString &name)
{
    return name == fileName()
        || matches(QStringLiteral("\\.update-\\d+(\\.copy)?|\\.former-\\d+|\\.update-record\\.bad(-\\d+)?"), name);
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
    // After the end, where older readers look for nothing but "done".
    for (const Unpacked &u : std::as_const(unpacked))
        text += identityLine("unpacked", field(u.path), u.identity);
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

void InstallRecord::noteUnpacked()
{
    unpacked.clear();
    QDirIterator it(
        temp, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        if (const std::optional<struct stat> st = statOf(p))
            unpacked.append({p, identityOf(*st, st->st_size)});
    }
}

void InstallRecord::emptyTemp()
{
    // Deepest first, so that a folder is empty of the package's files when its turn comes.
    QList<Unpacked> order = unpacked;
    std::sort(order.begin(), order.end(), [](const Unpacked &a, const Unpacked &b) { return a.path > b.path; });
    for (const Unpacked &u : std::as_const(order)) {
        const std::optional<struct stat> st = statOf(u.path);
        if (!st || !isSame(*st, u.identity))
            continue;
        if (S_ISDIR(st->st_mode))
            ::rmdir(nativeName(u.path).constData());
        else
            ::unlink(nativeName(u.path).constData());
    }
}

bool InstallRecord::append(const QByteArray &line, QString *error)
{
    if (m_fd < 0 || !writeAll(m_fd, line)) {
        *error = systemError(m_folder + '/' + fileName());
        return false;
    }
    return true;
}

bool InstallRecord::notePlaced(qsizetype i, int fd, qint64 size, QString *error)
{
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        *error = systemError(files[i].fresh);
        return false;
    }
    files[i].placed = identityOf(st, size);
    return append(identityLine("placed", QByteArray::number(i), *files[i].placed), error);
}

bool InstallRecord::noteFormer(qsizetype i, const QString &path, QString *error)
{
    const std::optional<struct stat> st = statOf(path);
    if (!st) {
        *error = systemError(path);
        return false;
    }
    files[i].former = identityOf(*st, -1);
    return append(identityLine("former", QByteArray::number(i), *files[i].former), error) && sync(error);
}

bool InstallRecord::sync(QString *error)
{
    if (m_fd < 0 || ::fdatasync(m_fd) != 0) {
        *error = systemError(m_folder + '/' + fileName());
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
    const auto removeMade = [&](const QString &path, const std::optional<Identity> &id) {
        if (isMade(statOf(path), id))
            ok = removeFile(path) && ok;
    };
    for (auto it = files.crbegin(); it != files.crend(); ++it) {
        removeMade(it->fresh, it->placed);
        removeMade(copyName(it->fresh), it->former);
        const std::optional<struct stat> target = statOf(it->target);
        // Only the file this install placed is taken away; whatever else stands at the target
        // (the former file still, or the user's own) stays.
        const bool placed = isPlaced(target, it->placed);
        if (!it->backup.isEmpty()) {
            const std::optional<struct stat> backup = statOf(it->backup);
            if (!backup) {
                // The former file never had its second name: it is still at the target.
            } else if (target && sameFile(*target, *backup)) {
                // Both names on one file: the target was never replaced.
                ok = removeFile(it->backup) && ok;
            } else if (isMade(backup, it->former) && (placed || !target)) {
                ok = std::rename(nativeName(it->backup).constData(), nativeName(it->target).constData()) == 0 && ok;
            } else if (isMade(backup, it->former) && target && sameContent(it->target, *target, it->backup, *backup)) {
                // The former file's copy, and the target was never replaced.
                ok = removeFile(it->backup) && ok;
            }
        } else if (placed) {
            ok = removeFile(it->target) && ok;
        }
        touched.insert(QFileInfo(it->target).path());
    }
    for (auto it = madeFolders.crbegin(); it != madeFolders.crend(); ++it) {
        QDir().rmdir(*it);
        touched.insert(QFileInfo(*it).path());
    }
    emptyTemp();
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
        for (const QString &made : {f.fresh, copyName(f.fresh)}) {
            if (isMade(statOf(made), made == f.fresh ? f.placed : f.former))
                ok = removeFile(made) && ok;
        }
        if (!f.backup.isEmpty() && !f.keep && isMade(statOf(f.backup), f.former))
            ok = removeFile(f.backup) && ok;
    }
    emptyTemp();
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
    if (!base::readAll(m_fd, &text))
        return Reading::Unreadable;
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
        if (QFileInfo(p).path() != folder || QFileInfo(p).fileName() != name)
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
            // Appended as the install went; a line cut short by a crash is no identity.
            done = done || line == "done";
            if (f.size() == 5 && f[0] == "unpacked") {
                const std::optional<Identity> id = parseIdentity(f);
                bool inPlace = ok;
                const QString p = path(f[1]);
                // Only what lies inside the scratch folder; a wrong line is no reason to stop.
                if (id && !temp.isEmpty() && p.startsWith(temp + '/'))
                    unpacked.append({p, *id});
                ok = inPlace;
                continue;
            }
            bool index = false;
            const qsizetype i = f.size() == 5 ? f[1].toLongLong(&index) : -1;
            if (!index || i < 0 || i >= files.size() || (f[0] != "placed" && f[0] != "former"))
                continue;
            if (const std::optional<Identity> id = parseIdentity(f))
                (f[0] == "placed" ? files[i].placed : files[i].former) = *id;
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

InstallRecord::Recovery InstallRecord::recover(const QString &folder, QString *report)
{
    const InstallLock lock(folder);
    if (lock.busy())
        return Recovery::Busy;
    return recover(lock, report);
}

namespace {

// Renames the record at path out of the way under the first free name; never follows it, and
// a folder goes whole, however deep.
InstallRecord::Recovery setAside(const QString &folder, const QString &why, QString *report)
{
    const QString path = folder + '/' + InstallRecord::fileName();
    QString text;
    InstallRecord::Recovery outcome = InstallRecord::Recovery::Stuck;
    for (int n = 0; n < 100; ++n) {
        const QString aside = folder + '/' + InstallRecord::setAsideName(n);
        int rc = ::renameat2(
            AT_FDCWD, nativeName(path).constData(), AT_FDCWD, nativeName(aside).constData(), RENAME_NOREPLACE);
        // A file system that cannot say "no replace" gets the same from a look first.
        if (rc != 0 && errno == EINVAL) {
            rc = base::present(aside) ? -1 : std::rename(nativeName(path).constData(), nativeName(aside).constData());
            if (rc != 0 && base::present(aside))
                errno = EEXIST;
        }
        if (rc == 0) {
            base::syncFolder(folder);
            text = path + QStringLiteral(": ") + why + QStringLiteral("; set aside as ")
                + InstallRecord::setAsideName(n);
            outcome = InstallRecord::Recovery::SetAside;
            break;
        }
        if (errno != EEXIST && errno != ENOTEMPTY) {
            text = path + QStringLiteral(": ") + why + QStringLiteral("; cannot be set aside: ") + errnoText();
            break;
        }
    }
    if (text.isEmpty())
        text = path + QStringLiteral(": ") + why + QStringLiteral("; no free name to set it aside");
    tell(text, report);
    return outcome;
}

} // namespace

InstallRecord::Recovery InstallRecord::recover(const InstallLock &held, QString *report)
{
    // Where no lock works at all (not even in the runtime folder), recovery goes ahead: the
    // client runs it holding its single-instance lock, the updater at its start and before
    // an install of its own.
    InstallRecord record;
    record.m_folder = held.folder();
    const QString path = record.m_folder + '/' + fileName();
    // Whatever stands at the record's name is looked at, never followed: anything the install
    // cannot act on is set aside rather than taken for no record, or every install after
    // would fail on it.
    struct stat at;
    if (::lstat(nativeName(path).constData(), &at) != 0) {
        if (errno == ENOENT)
            return Recovery::Nothing;
        tell(systemError(path), report);
        return Recovery::Stuck;
    }
    if (S_ISLNK(at.st_mode))
        return setAside(record.m_folder, QStringLiteral("a link"), report);
    if (!S_ISREG(at.st_mode))
        return setAside(record.m_folder, QStringLiteral("not a file"), report);
    // Open for writing too: NFS gives a lock only on a descriptor that may write.
    record.m_fd = ::open(nativeName(path).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (record.m_fd < 0) {
        if (errno == ENOENT)
            return Recovery::Nothing;
        return setAside(record.m_folder, errnoText(), report);
    }
    // The runtime folder's lock covers this machine; the record's, where its file system has
    // working locks, a program of another machine sharing the folder.
    if (base::FileLock::lock(record.m_fd) == base::FileLock::State::Busy)
        return Recovery::Busy;
    struct stat st;
    if (::fstat(record.m_fd, &st) != 0 || st.st_nlink == 0)
        return Recovery::Nothing;
    const Reading reading = record.read(record.m_folder);
    if (reading == Reading::Unreadable) {
        const QString why = errnoText();
        ::close(record.m_fd);
        record.m_fd = -1;
        return setAside(record.m_folder, why, report);
    }
    if (reading != Reading::Whole) {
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

} // namespace install
