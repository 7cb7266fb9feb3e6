#pragma once

#include "client/data/Global.h"
#include "platform/db/Recordset.h"

#include <QDateTime>
#include <QString>

namespace db {
class Connection;
}

// The window of a count and what it found, kind by kind.
struct TCountStru {
    QDateTime FBeginDate;
    QDateTime FEndDate;
    qint32 FKejianNum = 0;
    qint32 FHomeworkNum = 0;
    qint32 FPaperNum = 0;
    qint32 FRecommandReadNum = 0;
    qint32 FClassNoticeNum = 0;
    qint32 FTeacherReplyNum = 0;
};

// Counts the signed-in student's unopened items fetched in [Begindate, EndDate) (teacher
// replies: every unread one, whatever its date) for the badges and the to-do summary. Used on
// the main thread, on the data module's main connection con1.
class TUnCompleteStatistics {
public:
    // connection: where to count; the data module's con1 when none is given.
    TUnCompleteStatistics(const QDateTime &Begindate, const QDateTime &EndDate, db::Connection *connection = nullptr);
    TUnCompleteStatistics(const TUnCompleteStatistics &) = delete;
    TUnCompleteStatistics &operator=(const TUnCompleteStatistics &) = delete;

    // One kind, or for STUnknown every kind (homework, papers, courseware, reading, notices,
    // then teacher replies); STTestResult counts nothing. False at the first count that could
    // not be taken (lastError() says why); the counts taken before it stay.
    bool DoTask(TSynType Ast);
    bool StatisticsTask(TSynType st);

    // The query of a kind's count, formatted for the window and the signed-in student; empty
    // for kinds without a count.
    QString statement(TSynType st) const;
    // The count of one kind as stored in FCs.
    qint32 countOf(TSynType st) const;
    QString lastError() const { return m_error; }

    qint32 FUnCompleteNum = 0;
    TCountStru FCs;

private:
    qint32 *counter(TSynType st);

    db::Connection *m_connection = nullptr;
    db::Recordset qry;
    QString m_error;
};
