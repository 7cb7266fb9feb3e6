#pragma once

// A committed attempt is kept on disk from the commit until its rows are in the database for
// good: the rows it will store and its answer file, as one file under the student's folder
// ("csw\\<user>\\pending\\<id>.attempt"), written whole or not at all. The window's close
// stores it; where that cannot happen now (another program's lock outlasting the wait, a full
// disk, a stop), the upload cycle and the student's next sign-in store it later, exactly once
// under its own id, and only then remove the file.

#include "platform/db/Params.h"
#include "platform/db/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace db {
class Connection;
}

// Everything the save of one attempt writes, in the order it writes it: its answer file and
// the steps of its one transaction.
class TAttemptRows {
public:
    QString id; // the TestResult PKID
    QString userId;
    QString answerFile; // below the program folder; empty: the attempt has none
    QByteArray answerContent;

    void insert(const QString &table, const db::Params &values, const QString &notStored);
    void countKnowledge(int subject, int knowledgeId, const QString &title, bool correct);
    void countAbility(int subject, int abilityIndex, bool correct);
    // The basic test's link row gets this attempt as its remedy.
    void linkRemedy(const QString &baseTestId);
    // The paper, or the courseware and the homework naming it, is done.
    void markDone(const QString &fileId);
    // The weekly wrong-question file of the attempt (RecordWeekFile), when its own write at
    // the commit could not be made.
    void recordWeekFile(int subject, const QString &errorFileName, const QDateTime &at);
    // The steps of more after these.
    void append(const TAttemptRows &more) { m_steps += more.m_steps; }

    QByteArray toBytes() const;
    // Nothing when the bytes are not a whole attempt as toBytes() wrote it.
    static std::optional<TAttemptRows> fromBytes(const QByteArray &bytes);

    // The steps on a connection inside the caller's transaction; the first failure ends them.
    db::Result store(db::Connection &conn) const;

private:
    enum Kind { Insert, Knowledge, Ability, Link, Done, WeekFile };
    struct Step {
        qint32 kind = Insert;
        QString name;
        db::Params values;
        QString notStored;
    };
    QList<Step> m_steps;
};

// How saving an attempt came out.
enum class TAttemptSaved {
    Stored, // the rows are committed
    Kept, // not stored now, but kept on disk: a later try stores it
    Failed, // not stored, and the database refused it (kept on disk when that could be written)
};

// The student's row of a weekly wrong-question file, added or moved to at.
db::Result RecordWeekFile(
    db::Connection &conn, const QString &userId, int subject, const QString &errorFileName, const QDateTime &at);

// Whether a save failed for another program's lock outlasting the wait, a full or failing
// disk, or a stop: the same save may succeed later.
bool SaveMayWait(const QString &error);

// Writes the attempt as its user's pending attempt, replacing an earlier version of it, and
// syncs it; false (with the reason) when the disk refused it.
bool KeepPendingAttempt(const TAttemptRows &rows, QString *error);

// Writes the answer file, then the rows in one transaction brought to the disk, unless the
// rows of that id are there already; removes the pending attempt once they are stored for
// good. error gets the reason of a save that did not store.
TAttemptSaved StoreAttempt(db::Connection &conn, const TAttemptRows &rows, QString *error);

// A committed attempt while its window is open: kept on disk as it changes, and held against
// the later tries until the window's save (or its end) lets go of it.
class TCommittedAttempt {
public:
    TCommittedAttempt() = default;
    ~TCommittedAttempt();
    // A copy holds nothing and has nothing on disk: only the engine the window saves does.
    TCommittedAttempt(const TCommittedAttempt &) { }
    TCommittedAttempt &operator=(const TCommittedAttempt &other);

    // Writes rows as the pending attempt unless they are on disk as they stand; false (logged)
    // when the disk refused them.
    bool keep(const TAttemptRows &rows);
    // The window's save at its close: keeps rows, stores them and tells the student when they
    // were kept for later or failed, then lets go. True once stored.
    bool save(db::Connection *conn, const TAttemptRows &rows);
    // The same save when the rows could not even be made (failed tells why).
    void failed(const QString &id, const QString &why);

private:
    void release();

    QString m_id; // held
    QByteArray m_written; // what is on disk
};

// Stores every pending attempt of the user that no open window holds; one cut short or
// unreadable is set aside (".bad"), logged and never stored. The number stored.
int StorePendingAttempts(db::Connection &conn, const QString &userId);

// Whether the user has a pending attempt on disk.
bool HasPendingAttempts(const QString &userId);

// An open window holds its committed attempt: the later tries leave it alone until the
// window let go of it. False when another holds it.
bool HoldAttempt(const QString &id);
void ReleaseAttempt(const QString &id);
