/*
 * Keeps one download cycle's counts, one per kind, and writes them as a "DownloadLog" row. DoBegin
 * stamps the start and InCrease adds to the counter of a kind. DoEnd stamps the end and calls
 * SaveToDb only when total() is above zero, so a cycle that stored nothing leaves no row. SaveToDb
 * runs insertStatement on the connection set with setConnection, or else on the data module's
 * conTrans; a failure only goes to error.log.
 */
#include "client/sync/DownloadStatistics.h"

#include "client/data/Common.h"
#include "client/data/DM.h"
#include "platform/base/Clock.h"
#include "platform/base/JetDate.h"
#include "platform/db/Connection.h"
#include "platform/db/SqlText.h"

QString dayNumberText(const QDateTime &dt)
{
    // An invalid date (never stamped) is written as 0.00; otherwise the day number from
    // base::toJetDay, with two decimals.
    return QString::number(dt.isValid() ? base::toJetDay(dt) : 0.0, 'f', 2);
}

void TDownloadStatistics::DoBegin()
{
    FBegingTime = base::now();
}

void TDownloadStatistics::InCrease(TSynType st, int n)
{
    switch (st) {
    case STKejian:
        FKejianNum += n;
        break;
    case STPaper:
        FPaperNum += n;
        break;
    case STHomework:
        FHomeworkNum += n;
        break;
    case STTeacherReply:
        FTeacherReplyNum += n;
        break;
    case STReCommandReading:
        FRecommandReadNum += n;
        break;
    case STClassNotice:
        FClassNoticeNum += n;
        break;
    case STTestResult:
    // These kinds have no counter, so their counts are dropped.
    case STUnknown:
        break;
    }
}

qint64 TDownloadStatistics::total() const
{
    // The sum is taken in qint64, so adding six qint32 counters cannot overflow.
    return qint64(FKejianNum) + FHomeworkNum + FPaperNum + FRecommandReadNum + FClassNoticeNum + FTeacherReplyNum;
}

void TDownloadStatistics::DoEnd()
{
    FEndTime = base::now();
    if (total() > 0)
        SaveToDb();
}

QString TDownloadStatistics::insertStatement() const
{
    // Put together by concatenation: a user name holding "%1" must not be read as a marker.
    const QString sep = QStringLiteral(", ");
    return QStringLiteral("Insert into DownloadLog(UserId, BeginTime, EndTime, KejianNum, HomeworkNum, PaperNum, "
                          "RecommandReadNum, ClassNoticeNum, TeacherReplyNum) Values(")
        + db::sqlQuoted(g_CurUserId.get()) + sep + dayNumberText(FBegingTime) + sep + dayNumberText(FEndTime) + sep
        + QString::number(FKejianNum) + sep + QString::number(FHomeworkNum) + sep + QString::number(FPaperNum) + sep
        + QString::number(FRecommandReadNum) + sep + QString::number(FClassNoticeNum) + sep
        + QString::number(FTeacherReplyNum) + QLatin1Char(')');
}

void TDownloadStatistics::SaveToDb()
{
    // A connection given through setConnection wins; without one and without frmDM there is
    // nowhere to write.
    db::Connection *conn = m_connection ? m_connection : (frmDM ? &frmDM->conTrans : nullptr);
    if (!conn) {
        WriteLog(
            QStringLiteral("error.log"), QStringLiteral("SaveToDb"), QStringLiteral("The data module does not exist."));
        return;
    }
    // A negative result from execute counts as a failure; the row is then lost for this cycle.
    if (conn->execute(insertStatement()) < 0)
        WriteLog(QStringLiteral("error.log"), QStringLiteral("SaveToDb"), conn->lastError());
}
