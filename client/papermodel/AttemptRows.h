#pragma once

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

// The student's folder of committed attempts not yet stored, below the program folder.
QString PendingFolder(const QString &userId);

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

    // Whether its id, user and answer file name files that stay below the program folder.
    bool namesAreSafe() const;

    QByteArray toBytes() const;
    // Nothing when the bytes are not a whole attempt as toBytes() wrote it. *laterFormat says
    // when they are the file of a later program, which this one cannot judge.
    static std::optional<TAttemptRows> fromBytes(const QByteArray &bytes, bool *laterFormat = nullptr);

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
