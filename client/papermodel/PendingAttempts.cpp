#include "client/papermodel/PendingAttempts.h"

#include "client/data/Common.h"
#include "platform/base/DiskFiles.h"
#include "platform/base/ProgramDir.h"
#include "platform/base/SafePath.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/db/Transaction.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kLogTitle = QStringLiteral("SavePaperResult: ");
const QString kSuffix = QStringLiteral(".attempt");
const QString kSetAsideSuffix = QStringLiteral(".bad");

QMutex g_heldLock;
QSet<QString> &heldAttempts()
{
    static QSet<QString> held;
    return held;
}

// Whether what is to be said of a pending attempt differs from what was logged of it before:
// every cycle tries again, and a database that keeps refusing it, or a file that stays
// unreadable, must not fill the log.
bool newFailure(const QString &key, const QString &error)
{
    static QMutex lock;
    static QHash<QString, QString> logged;
    QMutexLocker locked(&lock);
    if (logged.value(key) == error)
        return false;
    logged.insert(key, error);
    return true;
}

void logOnce(const QString &key, const QString &text)
{
    // A line the log could not take (no descriptor left, a full disk) is said again next time.
    if (newFailure(key, text) && !WriteLog(QStringLiteral("error.log"), kLogTitle, text))
        newFailure(key, QString());
}

// The bytes as the whole file at path; a failure sets *error and says whether a later try may
// succeed.
bool writeWhole(const QString &path, const QByteArray &bytes, QString *error, bool *mayRecover)
{
    errno = 0;
    if (base::replaceFileSynced(path, bytes))
        return true;
    const int why = errno ? errno : EIO;
    *error = QStringLiteral("cannot write ") + path + QStringLiteral(": ") + qt_error_string(why);
    *mayRecover = base::diskMayRecover(why);
    return false;
}

QString pendingPath(const TAttemptRows &rows)
{
    return base::programPath(PendingFolder(rows.userId) + QLatin1Char('\\') + rows.id + kSuffix);
}

// Whether the rows of the attempt are stored already: a try that committed but did not get to
// remove its file.
std::optional<bool> alreadyStored(db::Connection &conn, const QString &id, db::Result *failure)
{
    db::Recordset rs;
    if (!rs.open(
            conn, QStringLiteral("select count(*) from TestResult where PKID=:id"), {{QStringLiteral("id"), id}})) {
        *failure = db::Result::failureOf(rs);
        return std::nullopt;
    }
    return !rs.isEmpty() && rs.field(0).asInteger() > 0;
}

TAttemptSaved notStored(const db::Result &why, QString *error)
{
    *error = why.error();
    return SaveMayWait(why) ? TAttemptSaved::Kept : TAttemptSaved::Failed;
}

// What reading a pending file came to.
struct Read {
    QByteArray bytes;
    int error = 0; // errno of a read that failed now; ELOOP: a link
    bool notAFile = false;
};

// The whole file, opened in the folder without following a link.
Read readPending(int folder, const QByteArray &name)
{
    Read r;
    const int fd = ::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        r.error = errno;
        return r;
    }
    struct stat st { };
    if (::fstat(fd, &st) != 0) {
        r.error = errno;
    } else if (!S_ISREG(st.st_mode)) {
        r.notAFile = true;
    } else {
        r.bytes.resize(qsizetype(st.st_size));
        qsizetype done = 0;
        while (done < r.bytes.size()) {
            const ssize_t n = ::read(fd, r.bytes.data() + done, size_t(r.bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // A file shorter than it said is being changed or failing: neither says
                // anything of its content yet.
                r.error = n < 0 ? errno : EIO;
                break;
            }
            done += n;
        }
    }
    ::close(fd);
    return r;
}

} // namespace

bool SaveMayWait(const db::Result &failure)
{
    return failure.kind() == db::ErrorKind::Busy || failure.kind() == db::ErrorKind::Disk;
}

bool KeepPendingAttempt(const TAttemptRows &rows, QString *error)
{
    if (!rows.namesAreSafe()) {
        *error = QStringLiteral("unusable attempt names ") + rows.userId + QLatin1Char(' ') + rows.answerFile;
        return false;
    }
    bool mayRecover = false;
    return writeWhole(pendingPath(rows), rows.toBytes(), error, &mayRecover);
}

TAttemptSaved StoreAttempt(db::Connection &conn, const TAttemptRows &rows, QString *error)
{
    if (!rows.namesAreSafe()) {
        *error = QStringLiteral("unusable attempt names ") + rows.userId + QLatin1Char(' ') + rows.answerFile;
        return TAttemptSaved::Failed;
    }
    // The file a row names is whole on the disk before the row can be.
    bool mayRecover = false;
    if (!rows.answerFile.isEmpty()
        && !writeWhole(base::programPath(rows.answerFile), rows.answerContent, error, &mayRecover))
        return mayRecover ? TAttemptSaved::Kept : TAttemptSaved::Failed;

    // The other thread that shares the connection must not slip statements into this transaction.
    QMutexLocker lock(&conn.mutex());
    // Every failure below returns and so rolls back.
    db::Transaction tx(conn);
    if (!tx.begun())
        return notStored(tx.begun(), error);
    db::Result failure;
    const std::optional<bool> stored = alreadyStored(conn, rows.id, &failure);
    if (!stored)
        return notStored(failure, error);
    if (!*stored) {
        if (const db::Result saved = rows.store(conn); !saved)
            return notStored(saved, error);
    }
    // An attempt already stored is brought to the disk too before its file goes.
    if (const db::Result done = tx.commitToDisk(); !done)
        return notStored(done, error);
    lock.unlock();
    if (tx.durable())
        QFile::remove(pendingPath(rows));
    else
        WriteLog(QStringLiteral("error.log"), kLogTitle, rows.id + QStringLiteral(" kept: ") + tx.notOnDisk());
    return TAttemptSaved::Stored;
}

int StorePendingAttempts(db::Connection &conn, const QString &userId)
{
    const QString relative = PendingFolder(userId);
    if (userId.isEmpty() || !base::isSafeRelativeName(relative))
        return 0;
    const QString folderPath = base::programPath(relative);
    // Every file is opened relative to the folder as opened here, and nothing through a link:
    // what is read lies in the folder.
    const int folderFd
        = ::open(QFile::encodeName(folderPath).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0) {
        if (errno != ENOENT)
            logOnce(folderPath,
                QStringLiteral("the pending attempts cannot be read now: ") + folderPath + QStringLiteral(": ")
                    + qt_error_string(errno));
        return 0;
    }
    DIR *listing = ::fdopendir(folderFd);
    if (!listing) {
        ::close(folderFd);
        return 0;
    }
    QList<QByteArray> names;
    while (const dirent *e = ::readdir(listing))
        names << QByteArray(e->d_name);
    std::sort(names.begin(), names.end());

    int stored = 0;
    for (const QByteArray &native : std::as_const(names)) {
        const QString name = QFile::decodeName(native);
        const QString path = folderPath + QLatin1Char('/') + name;
        // A write cut short: the version before it, if any, is still whole under the proper
        // name. A write still going on is left to its writer.
        if (base::isStaleScratch(name)) {
            ::unlinkat(folderFd, native.constData(), 0);
            continue;
        }
        if (!name.endsWith(kSuffix))
            continue;
        struct stat st { };
        if (::fstatat(folderFd, native.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone meanwhile
        if (!S_ISREG(st.st_mode)) {
            logOnce(path, QStringLiteral("a pending attempt that is not a file was left alone: ") + path);
            continue;
        }
        const QString id = name.chopped(kSuffix.size());
        if (!HoldAttempt(id))
            continue;
        const Read read = readPending(folderFd, native);
        bool laterFormat = false;
        const std::optional<TAttemptRows> rows
            = read.error || read.notAFile ? std::nullopt : TAttemptRows::fromBytes(read.bytes, &laterFormat);
        if (read.notAFile || read.error == ELOOP) {
            logOnce(path, QStringLiteral("a pending attempt that is not a file was left alone: ") + path);
        } else if (read.error) {
            logOnce(path,
                QStringLiteral("a pending attempt cannot be read now, tried again later: ") + path
                    + QStringLiteral(": ") + qt_error_string(read.error));
        } else if (laterFormat) {
            logOnce(path, QStringLiteral("a pending attempt of a later program was left alone: ") + path);
        } else if (rows && rows->id == id && rows->userId.compare(userId, Qt::CaseInsensitive) != 0) {
            // The user's folder is the same whatever the letter case of the name; a file of
            // another user is not this one's to judge.
            logOnce(path, QStringLiteral("a pending attempt of another user was left alone: ") + path);
        } else if (!rows || rows->id != id) {
            const QByteArray aside = native + QFile::encodeName(kSetAsideSuffix);
            ::renameat(folderFd, native.constData(), folderFd, aside.constData());
            WriteLog(QStringLiteral("error.log"), kLogTitle,
                QStringLiteral("an unreadable pending attempt was set aside: ") + path + kSetAsideSuffix);
        } else {
            QString error;
            if (StoreAttempt(conn, *rows, &error) == TAttemptSaved::Stored)
                ++stored;
            else
                logOnce(path, id + QStringLiteral(" still pending: ") + error);
        }
        ReleaseAttempt(id);
    }
    ::closedir(listing);
    return stored;
}

bool HasPendingAttempts(const QString &userId)
{
    const QString relative = PendingFolder(userId);
    return !userId.isEmpty() && base::isSafeRelativeName(relative)
        && !QDir(base::programPath(relative))
                .entryList({QLatin1Char('*') + kSuffix}, QDir::Files | QDir::NoSymLinks)
                .isEmpty();
}

bool HoldAttempt(const QString &id)
{
    QMutexLocker lock(&g_heldLock);
    if (heldAttempts().contains(id))
        return false;
    heldAttempts().insert(id);
    return true;
}

void ReleaseAttempt(const QString &id)
{
    QMutexLocker lock(&g_heldLock);
    heldAttempts().remove(id);
}
