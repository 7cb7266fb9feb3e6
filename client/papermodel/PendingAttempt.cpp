/*
 * Keeps a finished test attempt as a list of database steps, writes it to a pending file under the
 * user's folder, and replays it in one transaction. TAttemptRows collects the steps in call order,
 * serializes them as a magic line, a QDataStream payload and its SHA-256, and replays them through
 * store(). StoreAttempt writes any answer file first, then runs the steps under the connection's
 * mutex, and deletes the pending file only once the commit is known to be on disk.
 * StorePendingAttempts retries every pending file of a user on later cycles. HoldAttempt and
 * ReleaseAttempt keep a process-wide set of attempt ids so that one attempt is handled by one path
 * at a time.
 */
#include "client/papermodel/PendingAttempt.h"

#include "client/data/Common.h"
#include "client/papermodel/UploadCounters.h"
#include "platform/base/DiskFiles.h"
#include "platform/base/ProgramDir.h"
#include "platform/base/SafePath.h"
#include "platform/db/Connection.h"
#include "platform/db/InsertRow.h"
#include "platform/db/Recordset.h"
#include "platform/db/Transaction.h"
#include "platform/win/MessageBox.h"

#include <QCryptographicHash>
#include <QDataStream>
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

const QString kSaveFailed = QStringLiteral("保存测试结果没有成功！");
const QString kKeptForLater = QStringLiteral("测试结果已保留，将在稍后自动保存。");
const QString kLogTitle = QStringLiteral("SavePaperResult: ");
const QString kSuffix = QStringLiteral(".attempt");
// Appended to the whole target path while writing; StorePendingAttempts deletes any leftovers
// before it reads.
const QString kScratchSuffix = QStringLiteral(".part");
// A renamed file no longer matches "*.attempt", so it is never retried or counted by
// HasPendingAttempts.
const QString kSetAsideSuffix = QStringLiteral(".bad");

// The file starts with this, and ends with the SHA-256 of what lies between: a file cut short
// or overwritten by anything else is never taken for an attempt.
const QByteArray kMagic = QByteArrayLiteral("CorvelloAttempt1\n");
// The SHA-256 digest length; fromBytes uses it to cut the trailing hash off the payload.
constexpr int kHashBytes = 32;
// Fixed so that a file written by toBytes is decoded by fromBytes with the same encoding.
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_0;

// Guards heldAttempts(), the ids currently held by HoldAttempt.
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
    // Remembers the last logged error per id. For example, "database is locked" twice logs once,
    // and a different error after it logs again and replaces it.
    static QMutex lock;
    static QHash<QString, QString> logged;
    QMutexLocker locked(&lock);
    if (logged.value(id) == error)
        return false;
    logged.insert(id, error);
    return true;
}

// Takes the first pair with that name. A missing name gives an invalid QVariant, which reads as 0
// or false.
QVariant valueOf(const db::Params &values, const QString &name)
{
    for (const auto &v : values) {
        if (v.first == name)
            return v.second;
    }
    return {};
}

// Relative to the program folder; pendingPath and namesAreSafe build on the same text.
QString pendingFolder(const QString &userId)
{
    return QStringLiteral("csw\\") + userId + QStringLiteral("\\pending");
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
    // An errno of 0 after a failed call becomes EIO, so why is nonzero whenever a step failed.
    // Once why is set, every later step reports false.
    const auto step = [&why](bool ok) {
        if (!ok && why == 0)
            why = errno ? errno : EIO;
        return ok && why == 0;
    };
    // Cleared so that a failing call that leaves errno unset does not report an older error.
    errno = 0;
    if (step(makeFolderFor(path))) {
        const int fd = ::open(scratch.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (step(fd >= 0)) {
            if (step(base::writeAll(fd, bytes.constData(), bytes.size())))
                step(::fsync(fd) == 0);
            // close is called whenever the open worked, even after a failed write, because its
            // argument is evaluated before step.
            step(::close(fd) == 0);
        }
    }
    // The rename happens only if every write step worked, so path is replaced only by a whole,
    // synced scratch file.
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
    // For example, <program>\csw\<userId>\pending\<id>.attempt.
    return base::programPath(pendingFolder(rows.userId) + QLatin1Char('\\') + rows.id + kSuffix);
}

bool namesAreSafe(const TAttemptRows &rows)
{
    // Checked before any write and again after reading a file, so the id, the user folder and the
    // answer file name all stay inside the program folder.
    return !rows.id.isEmpty() && base::isSafeRelativeName(pendingFolder(rows.userId) + QLatin1Char('\\') + rows.id)
        && (rows.answerFile.isEmpty() || base::isSafeRelativeName(rows.answerFile));
}

// Points the base test's TestTrack row at this attempt through TestID2 and marks it not uploaded.
// Without such a row nothing changes and the result is success; only the first row found is
// edited.
db::Result linkRemedy(db::Connection &conn, const QString &baseTestId, const QString &testId)
{
    db::Recordset rs;
    if (!rs.open(conn, QStringLiteral("select * from TestTrack where TestID=:testid"),
            {{QStringLiteral("testid"), baseTestId}}))
        return db::Result::failure(rs.lastError());
    if (rs.isEmpty())
        return {};
    rs.first();
    if (!rs.edit() || !rs.setValue(QStringLiteral("TestID2"), testId) || !rs.setValue(QStringLiteral("IsUploaded"), 0)
        || !rs.post())
        return db::Result::failure(rs.lastError());
    return {};
}

// A paper that nothing names is no failure; a database error is.
db::Result markDone(db::Connection &conn, const QString &fileId, const QString &userId)
{
    // An all-digit id names a composed paper in Papers. Any other id names a CswFiles row, and the
    // Homework rows sharing its FileName are marked as well.
    const db::Params keys {{QStringLiteral("fileid"), fileId}, {QStringLiteral("userid"), userId}};
    const bool composed = IsAllDigits(fileId);
    const int n = conn.execute(composed
            ? QStringLiteral("Update Papers set CStatus=1 where FileID=:fileid and Userid=:userid")
            : QStringLiteral("Update CswFiles set CStatus=1 where FileID=:fileid and Userid=:userid"),
        keys);
    if (n < 0)
        return db::Result::failure(conn.lastError());
    if (n == 0 || composed)
        return {};
    db::Recordset rs;
    if (!rs.open(conn,
            QStringLiteral("select * from Homework where FileName in ((select FileName from CswFiles where "
                           "FileId=:fileid)) and Userid=:userid "),
            keys))
        return db::Result::failure(rs.lastError());
    for (rs.first(); !rs.eof(); rs.next()) {
        if (!rs.edit() || !rs.setValue(QStringLiteral("CStatus"), 1) || !rs.post())
            return db::Result::failure(rs.lastError());
    }
    return {};
}

// Whether the rows of the attempt are stored already: a try that committed but did not get to
// remove its file.
std::optional<bool> alreadyStored(db::Connection &conn, const QString &id, QString *error)
{
    // nullopt with *error set when the query fails; true when at least one TestResult row carries
    // the id.
    db::Recordset rs;
    if (!rs.open(
            conn, QStringLiteral("select count(*) from TestResult where PKID=:id"), {{QStringLiteral("id"), id}})) {
        *error = rs.lastError();
        return std::nullopt;
    }
    return !rs.isEmpty() && rs.field(0).asInteger() > 0;
}

// Busy and disk errors keep the attempt pending as Kept; anything else is Failed.
TAttemptSaved notStored(const QString &why, QString *error)
{
    *error = why;
    return SaveMayWait(why) ? TAttemptSaved::Kept : TAttemptSaved::Failed;
}

} // namespace

void TAttemptRows::insert(const QString &table, const db::Params &values, const QString &notStored)
{
    // Each recording method appends one step. store() replays the steps in this same order.
    m_steps.append({Insert, table, values, notStored});
}

void TAttemptRows::countKnowledge(int subject, int knowledgeId, const QString &title, bool correct)
{
    // The title travels in the step's name; subject, id and correct travel in its values.
    m_steps.append({Knowledge, title,
        {{QStringLiteral("subject"), subject}, {QStringLiteral("id"), knowledgeId},
            {QStringLiteral("correct"), correct}},
        {}});
}

void TAttemptRows::countAbility(int subject, int abilityIndex, bool correct)
{
    m_steps.append({Ability, {},
        {{QStringLiteral("subject"), subject}, {QStringLiteral("id"), abilityIndex},
            {QStringLiteral("correct"), correct}},
        {}});
}

void TAttemptRows::linkRemedy(const QString &baseTestId)
{
    // The step's name holds the base test id. The attempt's own id is joined to it at store time.
    m_steps.append({Link, baseTestId, {}, {}});
}

void TAttemptRows::markDone(const QString &fileId)
{
    m_steps.append({Done, fileId, {}, {}});
}

void TAttemptRows::recordWeekFile(int subject, const QString &errorFileName, const QDateTime &at)
{
    // The step's name holds the error file name; the subject and time travel in its values.
    m_steps.append({WeekFile, errorFileName, {{QStringLiteral("subject"), subject}, {QStringLiteral("at"), at}}, {}});
}

QByteArray TAttemptRows::toBytes() const
{
    // The stream sits in its own scope, so it has finished writing before payload is hashed.
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(kStreamVersion);
        out << id << userId << answerFile << answerContent << qint32(m_steps.size());
        for (const Step &s : m_steps)
            out << s.kind << s.name << s.values << s.notStored;
    }
    return kMagic + payload + QCryptographicHash::hash(payload, QCryptographicHash::Sha256);
}

std::optional<TAttemptRows> TAttemptRows::fromBytes(const QByteArray &bytes)
{
    // Needs the magic and room for at least a hash. A file cut short or of another kind gives
    // nullopt.
    if (!bytes.startsWith(kMagic) || bytes.size() < kMagic.size() + kHashBytes)
        return std::nullopt;
    const QByteArray payload = bytes.mid(kMagic.size(), bytes.size() - kMagic.size() - kHashBytes);
    if (QCryptographicHash::hash(payload, QCryptographicHash::Sha256) != bytes.right(kHashBytes))
        return std::nullopt;
    QDataStream in(payload);
    in.setVersion(kStreamVersion);
    TAttemptRows rows;
    qint32 n = 0;
    in >> rows.id >> rows.userId >> rows.answerFile >> rows.answerContent >> n;
    for (qint32 i = 0; i < n && in.status() == QDataStream::Ok; ++i) {
        Step s;
        in >> s.kind >> s.name >> s.values >> s.notStored;
        // Only known kinds are kept, so the switch in store() never meets any other value.
        if (s.kind < Insert || s.kind > WeekFile)
            return std::nullopt;
        rows.m_steps.append(s);
    }
    // A mid-loop stream error leaves fewer steps than n. Trailing bytes fail atEnd, and names are
    // checked as for a new attempt.
    if (in.status() != QDataStream::Ok || !in.atEnd() || rows.m_steps.size() != n || !namesAreSafe(rows))
        return std::nullopt;
    return rows;
}

db::Result TAttemptRows::store(db::Connection &conn) const
{
    for (const Step &s : m_steps) {
        db::Result done;
        // These are read for every step; steps that lack them get 0 or false and do not use them.
        const int subject = valueOf(s.values, QStringLiteral("subject")).toInt();
        const int itemId = valueOf(s.values, QStringLiteral("id")).toInt();
        const bool correct = valueOf(s.values, QStringLiteral("correct")).toBool();
        switch (Kind(s.kind)) {
        case Insert: {
            const int n = db::insertRow(conn, s.name, s.values);
            if (n < 1)
                done = db::Result::failure(n < 0 ? conn.lastError() : s.notStored);
            break;
        }
        case Knowledge:
            done = CountKnowledgeAttempt(conn, userId, subject, itemId, s.name, correct);
            break;
        case Ability:
            done = CountAbilityAttempt(conn, userId, subject, itemId, correct);
            break;
        case Link:
            // The global qualifier selects the helper function rather than the member of the same
            // name.
            done = ::linkRemedy(conn, s.name, id);
            break;
        case Done:
            done = ::markDone(conn, s.name, userId);
            break;
        case WeekFile:
            done = RecordWeekFile(conn, userId, subject, s.name, valueOf(s.values, QStringLiteral("at")).toDateTime());
            break;
        }
        if (!done)
            return done;
    }
    return {};
}

// Moves UpdateTime forward on an existing row for this user, subject and file, or inserts one.
db::Result RecordWeekFile(
    db::Connection &conn, const QString &userId, int subject, const QString &errorFileName, const QDateTime &at)
{
    db::Recordset rs;
    if (!rs.open(conn,
            QStringLiteral("select * from WeekErrorQes where UserID=:userid and Subject=:subject and "
                           "ErrorFileName=:errorFileName "),
            {{QStringLiteral("userid"), userId}, {QStringLiteral("subject"), subject},
                {QStringLiteral("errorFileName"), errorFileName}}))
        return db::Result::failure(rs.lastError());
    if (!rs.isEmpty()) {
        rs.first();
        if (!rs.edit() || !rs.setValue(QStringLiteral("UpdateTime"), at) || !rs.post())
            return db::Result::failure(rs.lastError());
        return {};
    }
    if (db::insertRow(conn, QStringLiteral("WeekErrorQes"),
            {{QStringLiteral("UserID"), userId}, {QStringLiteral("Subject"), subject},
                {QStringLiteral("ErrorFileName"), errorFileName}, {QStringLiteral("UpdateTime"), at}})
        < 1)
        return db::Result::failure(conn.lastError());
    return {};
}

bool SaveMayWait(const QString &error)
{
    // Matched by substring on the database error text: busy, disk full or disk I/O error.
    return db::isBusyError(error) || error.contains(QLatin1String("disk is full"))
        || error.contains(QLatin1String("disk I/O error"));
}

bool KeepPendingAttempt(const TAttemptRows &rows, QString *error)
{
    if (!namesAreSafe(rows)) {
        *error = QStringLiteral("unusable attempt names ") + rows.userId + QLatin1Char(' ') + rows.answerFile;
        return false;
    }
    bool mayRecover = false;
    // Whether the disk may recover is not used here; only success is returned.
    return writeSynced(pendingPath(rows), rows.toBytes(), error, &mayRecover);
}

TAttemptSaved StoreAttempt(db::Connection &conn, const TAttemptRows &rows, QString *error)
{
    if (!namesAreSafe(rows)) {
        *error = QStringLiteral("unusable attempt names ") + rows.userId + QLatin1Char(' ') + rows.answerFile;
        return TAttemptSaved::Failed;
    }
    // The file a row names is whole on the disk before the row can be.
    bool mayRecover = false;
    // A row that names the answer file must never be committed while the file is missing or partly
    // written.
    if (!rows.answerFile.isEmpty()
        && !writeSynced(base::programPath(rows.answerFile), rows.answerContent, error, &mayRecover))
        return mayRecover ? TAttemptSaved::Kept : TAttemptSaved::Failed;

    // The other thread that shares the connection must not slip statements into this transaction.
    QMutexLocker lock(&conn.mutex());
    // Every failure below returns and so rolls back.
    db::Transaction tx(conn);
    if (!tx.begun())
        return notStored(tx.begun().error(), error);
    // A try that committed but failed to delete its file would otherwise insert the rows twice.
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
    // Without a durable commit the file stays. The next cycle finds the rows stored, commits again
    // and then removes it.
    if (tx.durable())
        QFile::remove(pendingPath(rows));
    else
        WriteLog(QStringLiteral("error.log"), kLogTitle, rows.id + QStringLiteral(" kept: ") + tx.notOnDisk());
    return TAttemptSaved::Stored;
}

TCommittedAttempt::~TCommittedAttempt()
{
    release();
}

// Nothing of other is taken: this object gives up its own hold and forgets its written bytes.
TCommittedAttempt &TCommittedAttempt::operator=(const TCommittedAttempt &other)
{
    if (this != &other) {
        release();
        m_written.clear();
    }
    return *this;
}

void TCommittedAttempt::release()
{
    if (!m_id.isEmpty())
        ReleaseAttempt(m_id);
    m_id.clear();
}

bool TCommittedAttempt::keep(const TAttemptRows &rows)
{
    // When another path already holds the id, m_id stays empty and this object releases nothing
    // later.
    if (m_id != rows.id) {
        release();
        if (HoldAttempt(rows.id))
            m_id = rows.id;
    }
    const QByteArray bytes = rows.toBytes();
    // The pending file is rewritten only when the serialized attempt has changed since the last
    // write.
    if (bytes == m_written)
        return true;
    QString error;
    if (!KeepPendingAttempt(rows, &error)) {
        WriteLog(QStringLiteral("error.log"), kLogTitle, error);
        return false;
    }
    m_written = bytes;
    return true;
}

bool TCommittedAttempt::save(db::Connection *conn, const TAttemptRows &rows)
{
    // Failure to keep is logged inside keep; the store is tried anyway.
    keep(rows);
    WriteLog(QStringLiteral("SavePaperResult"), QStringLiteral("guid: "), rows.id);
    QString error = QStringLiteral("the data module is not open");
    // Without a connection the attempt counts as Failed, with that fixed text as the reason.
    const TAttemptSaved saved = conn ? StoreAttempt(*conn, rows, &error) : TAttemptSaved::Failed;
    // Whatever is left for later is the later tries' now.
    release();
    if (saved == TAttemptSaved::Stored) {
        m_written.clear();
        return true;
    }
    WriteLog(QStringLiteral("error.log"), kLogTitle, rows.id + QStringLiteral(": ") + error);
    // The box comes only once the transaction is over and the connection is free again.
    win::appMessageBox(saved == TAttemptSaved::Kept && !m_written.isEmpty() ? kKeptForLater : kSaveFailed + error);
    return false;
}

// Releases the hold so that a kept pending file is retried by later cycles.
void TCommittedAttempt::failed(const QString &id, const QString &why)
{
    WriteLog(QStringLiteral("SavePaperResult"), QStringLiteral("guid: "), id);
    release();
    win::appMessageBox(kSaveFailed + why);
}

int StorePendingAttempts(db::Connection &conn, const QString &userId)
{
    const QString relative = pendingFolder(userId);
    // An empty user id would make the folder path shared by no user, so nothing is read.
    if (userId.isEmpty() || !base::isSafeRelativeName(relative))
        return 0;
    const QDir folder(base::programPath(relative));
    // A write cut short: the version before it, if any, is still whole under the proper name.
    for (const QString &scratch : folder.entryList({QLatin1Char('*') + kScratchSuffix}, QDir::Files))
        QFile::remove(folder.filePath(scratch));
    int stored = 0;
    // Sorted by name, so the order of tries is stable from cycle to cycle.
    for (const QString &name : folder.entryList({QLatin1Char('*') + kSuffix}, QDir::Files, QDir::Name)) {
        const QString id = name.chopped(kSuffix.size());
        const QString path = folder.filePath(name);
        // An attempt being saved by its page right now is left to that path.
        if (!HoldAttempt(id))
            continue;
        QFile file(path);
        const std::optional<TAttemptRows> rows
            = file.open(QIODevice::ReadOnly) ? TAttemptRows::fromBytes(file.readAll()) : std::nullopt;
        file.close();
        // The file name and user must match its contents, so a file moved between folders is set
        // aside instead of stored.
        if (!rows || rows->id != id || rows->userId != userId) {
            const QString aside = path + kSetAsideSuffix;
            // Removes any earlier set-aside file of the same name so the rename can replace it.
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
        // Released whether the attempt was stored, kept or set aside.
        ReleaseAttempt(id);
    }
    // Counts only the attempts stored during this call.
    return stored;
}

bool HasPendingAttempts(const QString &userId)
{
    const QString relative = pendingFolder(userId);
    // Reports any pending file, including one that will later turn out to be unreadable.
    return !userId.isEmpty() && base::isSafeRelativeName(relative)
        && !QDir(base::programPath(relative)).entryList({QLatin1Char('*') + kSuffix}, QDir::Files).isEmpty();
}

// Returns false when the id is already held; each successful hold needs one ReleaseAttempt.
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
