#pragma once

#include "client/data/Global.h"

#include <QDateTime>
#include <QString>

namespace db {
class Connection;
}

// What one download cycle stored, kind by kind. The download steps count into it through
// the download manager; the cycle thread records the totals when the cycle ends.
class TDownloadStatistics {
public:
    TDownloadStatistics() = default;

    // The cycle's start time.
    void DoBegin();
    // Adds n to the counter of the kind; kinds without a counter are ignored.
    void InCrease(TSynType st, int n);
    // The cycle's end time; the "DownloadLog" row is written only when something was stored.
    void DoEnd();
    // Writes the "DownloadLog" row on the data module's conTrans (or the connection set with
    // setConnection); a failure is logged and goes no further.
    void SaveToDb();

    // The six counters added up.
    qint64 total() const;
    // The statement SaveToDb runs.
    QString insertStatement() const;
    // Where SaveToDb writes instead of the data module's conTrans; nullptr restores it.
    void setConnection(db::Connection *connection) { m_connection = connection; }

    QDateTime FBegingTime;
    QDateTime FEndTime;
    qint32 FKejianNum = 0;
    qint32 FHomeworkNum = 0;
    qint32 FPaperNum = 0;
    qint32 FRecommandReadNum = 0;
    qint32 FClassNoticeNum = 0;
    qint32 FTeacherReplyNum = 0;

private:
    db::Connection *m_connection = nullptr;
};

// A date-time as the day number with two decimals, as statements built by formatting take
// their date values ("%f").
QString dayNumberText(const QDateTime &dt);
