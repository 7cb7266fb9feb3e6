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
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kLogTitle = QStringLiteral("SavePaperResult: ");
const QString kSuffix = QStringLiteral(".attempt");
const QString kScratchSuffix = QStringLiteral(".part");
const QString kSetAsideSuffix = QStringLiteral(".bad");

QMutex g_heldLock;
QSet<QString> &heldAttempts()
{
    static QSet<QString> held;
    return held;
}

// Whether this failure of a pending attempt's store differs from the one logged before: every
// cycle tries again, and a database that keeps refusing it must not fill the log.
bool newFailure(const QString &id, const QString &error)
{
    static QMutex lock;
    static QHash<QString, QString> logged;
    QMutexLocker locked(&lock);
    if (logged.value(id) == error)
        return false;
    logged.insert(id, error);
    return true;
}

// A failed write the same write may get past later: the disk was full or failing.
bool diskMayRecover(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EIO;
}

// Creates the folder of path with its missing parents and syncs each new entry into the
// folder holding it, so that the folders outlive a power cut with the file.
bool makeFolderFor(const QString &path)
{
    const QDir folder = QFileInfo(path).absoluteDir();
    QStringList missing;
    for (QDir d = folder; !d.exists() && !d.isRoot(); d.setPath(QFileInfo(d.path()).path()))
        missing.prepend(d.path());
    for (const QString &made : std::as_const(missing)) {
        if (::mkdir(QFile::encodeName(made).constData(), 0777) != 0 && errno != EEXIST)
            return false;
        if (!base::syncFolder(QFileInfo(made).path()))
            return false;
    }
    return folder.exists();
}

// The bytes under a scratch name, synced, then renamed over path and the folder synced: path
// holds the old bytes or the new ones, whole, whatever happens meanwhile. A failure sets
// *error and says whether a later try may succeed.
bool writeSynced(const QString &path, const QByteArray &bytes, QString *error, bool *mayRecover)
{
    const QByteArray scratch = QFile::encodeName(path + kScratchSuffix);
    // Each step runs only when those before it worked; why keeps the first failure's errno.
    int why = 0;
    const auto step = [&why](bool ok) {
        if (!ok && why == 0)
            why = errno ? errno : EIO;
        return ok && why == 0;
    };
    errno = 0;
    if (step(makeFolderFor(path))) {
        const int fd = ::open(scratch.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (step(fd >= 0)) {
            if (step(base::writeAll(fd, bytes.constData(), bytes.size())))
                step(::fsync(fd) == 0);
            step(::close(fd) == 0);
        }
    }
    if (step(why == 0) && step(::rename(scratch.constData(), QFile::encodeName(path).constData()) == 0)
        && step(base::syncFolder(QFileInfo(path).path())))
        return true;
    ::unlink(scratch.constData());
    *error = QStringLiteral("cannot write ") + path + QStringLiteral(": ") + qt_error_string(why);
    *mayRecover = diskMayRecover(why);
    return false;
}

QString pendingPath(const TAttemptRows &rows)
{
    return base::programPath(PendingFolder(rows.userId) + QLatin1Char('\\') + rows.id + kSuffix);
}

// Whether the rows of the attempt are stored already: a try that committed but did not get to
// remove its file.
std::optional<bool> alreadyStored(db::Connection &conn, const QString &id, QString *error)
{
    db::Recordset rs;
    if (!rs.open(
            conn, QStringLiteral("select count(*) from TestResult where PKID=:id"), {{QStringLiteral("id"), id}})) {
        *error = rs.lastError();
        return std::nullopt;
    }
    return !rs.isEmpty() && rs.field(0).asInteger() > 0;
}

TAttemptSaved notStored(const QString &why, QString *error)
{
    *error = why;
    return SaveMayWait(why) ? TAttemptSaved::Kept : TAttemptSaved::Failed;
}

} // namespace

bool SaveMayWait(const QString &error)
{
    return db::isBusyError(error) || error.contains(QLatin1String("disk is full"))
        || error.contains(QLatin1String("disk I/O error"));
}

bool KeepPendingAttempt(const TAttemptRows &rows, QString *error)
{
    if (!rows.namesAreSafe()) {
        *error = QStringLiteral("unusable attempt names ") + rows.userId + QLatin1Char(' ') + rows.answerFile;
        return false;
    }
    bool mayRecover = false;
    return writeSynced(pendingPath(rows), rows.toBytes(), error, &mayRecover);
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
        && !writeSynced(base::programPath(rows.answerFile), rows.answerContent, error, &mayRecover))
        return mayRecover ? TAttemptSaved::Kept : TAttemptSaved::Failed;

    // The other thread that shares the connection must not slip statements into this transaction.
    QMutexLocker lock(&conn.mutex());
    // Every failure below returns and so rolls back.
    db::Transaction tx(conn);
    if (!tx.begun())
        return notStored(tx.begun().error(), error);
    const std::optional<bool> stored = alreadyStored(conn, rows.id, error);
    if (!stored)
        return notStored(*error, error);
    if (!*stored) {
        if (const db::Result saved = rows.store(conn); !saved)
            return notStored(saved.error(), error);
    }
    // An attempt already stored is brought to the disk too before its file goes.
    if (const db::Result done = tx.commitToDisk(); !done)
        return notStored(done.error(), error);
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
    const QDir folder(base::programPath(relative));
    // A write cut short: the version before it, if any, is still whole under the proper name.
    for (const QString &scratch : folder.entryList({QLatin1Char('*') + kScratchSuffix}, QDir::Files))
        QFile::remove(folder.filePath(scratch));
    int stored = 0;
    for (const QString &name : folder.entryList({QLatin1Char('*') + kSuffix}, QDir::Files, QDir::Name)) {
        const QString id = name.chopped(kSuffix.size());
        const QString path = folder.filePath(name);
        if (!HoldAttempt(id))
            continue;
        QFile file(path);
        const std::optional<TAttemptRows> rows
            = file.open(QIODevice::ReadOnly) ? TAttemptRows::fromBytes(file.readAll()) : std::nullopt;
        file.close();
        if (!rows || rows->id != id || rows->userId != userId) {
            const QString aside = path + kSetAsideSuffix;
            QFile::remove(aside);
            QFile::rename(path, aside);
            WriteLog(QStringLiteral("error.log"), kLogTitle,
                QStringLiteral("an unreadable pending attempt was set aside: ") + aside);
        } else {
            QString error;
            if (StoreAttempt(conn, *rows, &error) == TAttemptSaved::Stored)
                ++stored;
            else if (newFailure(id, error))
                WriteLog(QStringLiteral("error.log"), kLogTitle, id + QStringLiteral(" still pending: ") + error);
        }
        ReleaseAttempt(id);
    }
    return stored;
}

bool HasPendingAttempts(const QString &userId)
{
    const QString relative = PendingFolder(userId);
    return !userId.isEmpty() && base::isSafeRelativeName(relative)
        && !QDir(base::programPath(relative)).entryList({QLatin1Char('*') + kSuffix}, QDir::Files).isEmpty();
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
