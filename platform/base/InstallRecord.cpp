/*
 * Keeps a record of an install inside the folder it changes, so a later start can undo an
 * unfinished install or complete a finished one. write creates and locks the record before the
 * install touches files, markDone appends "done" once the install has gone through, and finish or
 * undo clear what is left and remove the record. recover opens the record left by a process, reads
 * it back with read and takes one of those two paths; the flock held while a record is open keeps
 * a running install from being recovered under it.
 */
#include "platform/base/InstallRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace base {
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
    // A missing file counts as removed, so removing an empty path, for which unlink gives ENOENT,
    // succeeds.
    return ::unlink(nativeName(path).constData()) == 0 || errno == ENOENT;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

void emptyFolder(const QString &folder)
{
    const QFileInfo info(folder);
    if (folder.isEmpty() || info.isSymLink() || !info.isDir())
        return;
    QDir dir(folder);
    for (const QFileInfo &e :
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (e.isDir() && !e.isSymLink())
            QDir(e.filePath()).removeRecursively();
        else
            removeFile(e.filePath());
    }
}

namespace {

bool syncOpened(const QString &path, int flags)
{
    const int fd = ::open(nativeName(path).constData(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

bool syncFile(const QString &path)
{
    return syncOpened(path, O_NOFOLLOW);
}

bool syncFolder(const QString &path)
{
    return syncOpened(path, O_DIRECTORY);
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
        // toPercentEncoding also encodes "/", tab and newline, so "/opt/app/bin/a b" under
        // "/opt/app" is stored as "bin%2Fa%20b" and no field holds a separator.
        return nativeName(path.mid(prefix.size())).toPercentEncoding();
    };
    text += "package\t" + field(package) + '\n';
    text += "temp\t" + field(temp) + '\n';
    for (const QString &f : madeFolders)
        text += "folder\t" + field(f) + '\n';
    for (const File &f : files) {
        text += "file\t" + field(f.target) + '\t' + field(f.fresh) + '\t' + field(f.backup) + '\t'
            + (f.keep ? "1" : "0") + '\n';
    }
    text += "end\n";
    // A path outside the folder fails here, before the record file is made.
    if (!inside) {
        *error = QStringLiteral("install record: a path outside ") + m_folder;
        return false;
    }

    const QString path = m_folder + '/' + fileName();
    // O_EXCL leaves an existing record, one not yet recovered, untouched.
    m_fd = ::open(nativeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (m_fd < 0) {
        *error = path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // A program starting between the create and the lock would take the empty record for
    // an abandoned one and remove it.
    struct stat st;
    // nlink 0 means a recovering program unlinked the file while this one waited for the lock.
    if (::flock(m_fd, LOCK_EX) != 0 || ::fstat(m_fd, &st) != 0 || st.st_nlink == 0) {
        *error = path + QStringLiteral(": taken by another program");
        // Whatever stands at the path now is not this install's to remove.
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    if (!writeAll(m_fd, text) || ::fsync(m_fd) != 0 || !syncFolder(m_folder)) {
        *error = path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        remove();
        return false;
    }
    return true;
}

bool InstallRecord::markDone(QString *error)
{
    // "done" follows "end", which read takes as the install having gone through; this fails when
    // no record is open.
    if (m_fd < 0 || !writeAll(m_fd, "done\n") || ::fsync(m_fd) != 0) {
        *error = fileName() + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

bool InstallRecord::undo()
{
    bool ok = true;
    QSet<QString> touched;
    // Files are restored from the end of the list back, so a later entry is undone before an
    // earlier one.
    for (auto it = files.crbegin(); it != files.crend(); ++it) {
        // A failure clears ok but the loop goes on, so every other file is still restored.
        ok = removeFile(it->fresh) && ok;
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
            // With no backup a file at the target is removed; a folder there is left for the
            // folder pass.
            ok = removeFile(it->target) && ok;
        }
        touched.insert(QFileInfo(it->target).path());
    }
    for (auto it = madeFolders.crbegin(); it != madeFolders.crend(); ++it) {
        // rmdir only removes an empty folder, so one still holding files stays; made folders are
        // taken from the end of the list back.
        QDir().rmdir(*it);
        touched.insert(QFileInfo(*it).path());
    }
    emptyFolder(temp);
    for (const QString &f : std::as_const(touched))
        syncFolder(f);
    // A record whose undo failed stays, so that the next start tries again.
    return ok && remove();
}

bool InstallRecord::finish()
{
    // Each removal is tried even after an earlier one failed.
    bool ok = removeFile(package);
    if (!package.isEmpty())
        syncFolder(QFileInfo(package).path());
    for (const File &f : std::as_const(files)) {
        ok = removeFile(f.fresh) && ok;
        // Backups are removed unless keep is set; a kept one stays beside the target.
        if (!f.backup.isEmpty() && !f.keep)
            ok = removeFile(f.backup) && ok;
    }
    emptyFolder(temp);
    // remove runs first, so the record goes even when a leftover could not be removed.
    return remove() && ok;
}

bool InstallRecord::remove()
{
    const bool ok = removeFile(m_folder + '/' + fileName());
    syncFolder(m_folder);
    ::close(m_fd);
    m_fd = -1;
    return ok;
}

bool InstallRecord::read(const QString &folder)
{
    QByteArray text;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        text.append(buf, n);
    }
    // The empty piece after the last newline falls after "end" and is ignored there.
    const QList<QByteArray> lines = text.split('\n');
    if (lines.isEmpty() || lines.first() != kHeader)
        return false;
    bool ok = true;
    // A path that is absolute or climbs is not one this record was written with.
    const auto path = [&](const QByteArray &field) -> QString {
        if (field.isEmpty())
            return {};
        const QString rel = QFile::decodeName(QByteArray::fromPercentEncoding(field));
        // A bad path only clears ok; the line is still parsed and the whole read fails at the end.
        if (rel.startsWith('/') || rel.split('/').contains(QStringLiteral("..")))
            ok = false;
        return folder + '/' + rel;
    };
    bool ended = false;
    bool done = false;
    for (const QByteArray &line : lines.mid(1)) {
        const QList<QByteArray> f = line.split('\t');
        if (ended) {
            // After "end" only an exact "done" line matters; anything else there is ignored.
            done = done || line == "done";
        } else if (f.first() == "end") {
            ended = true;
        } else if (f.first() == "package" && f.size() == 2) {
            package = path(f[1]);
        } else if (f.first() == "temp" && f.size() == 2) {
            temp = path(f[1]);
        } else if (f.first() == "folder" && f.size() == 2) {
            madeFolders.append(path(f[1]));
        } else if (f.first() == "file" && f.size() == 5) {
            files.append({path(f[1]), path(f[2]), path(f[3]), f[4] == "1"});
        } else {
            ok = false;
        }
    }
    // A record without "end" was cut short while being written.
    if (!ok || !ended)
        return false;
    m_done = done;
    return true;
}

InstallRecord::Recovery InstallRecord::recover(const QString &folder)
{
    InstallRecord record;
    record.m_folder = QDir::cleanPath(folder);
    const QString path = record.m_folder + '/' + fileName();
    record.m_fd = ::open(nativeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (record.m_fd < 0)
        return Recovery::Nothing;
    // A lock that cannot be had at once means another program holds the record, such as an install
    // still running.
    if (::flock(record.m_fd, LOCK_EX | LOCK_NB) != 0)
        return Recovery::Busy;
    struct stat st;
    // nlink 0: another program removed the record between this open and the lock.
    if (::fstat(record.m_fd, &st) != 0 || st.st_nlink == 0)
        return Recovery::Nothing;
    if (!record.read(record.m_folder)) {
        // Cut short while it was being written: the install had not begun. One that cannot
        // be read is not acted on.
        record.remove();
        return Recovery::Undone;
    }
    if (record.m_done) {
        record.finish();
        return Recovery::Finished;
    }
    record.undo();
    return Recovery::Undone;
}

} // namespace base
