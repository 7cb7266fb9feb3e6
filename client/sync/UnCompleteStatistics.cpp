#include "client/sync/UnCompleteStatistics.h"

#include "client/data/DM.h"
#include "client/sync/DownloadStatistics.h"
#include "platform/db/SqlText.h"

namespace {

constexpr int kUnopened = 0; // CStatus / readStatus of an item not opened yet
constexpr int kAnsweredUnread = 2; // quesStatus of a teacher reply not read yet

} // namespace

TUnCompleteStatistics::TUnCompleteStatistics(
    const QDateTime &Begindate, const QDateTime &EndDate, db::Connection *connection)
    : m_connection(connection ? connection : (frmDM ? &frmDM->con1 : nullptr))
{
    FCs.FBeginDate = Begindate;
    FCs.FEndDate = EndDate;
}

QString TUnCompleteStatistics::statement(TSynType st) const
{
    const QString user = db::sqlQuoted(g_CurUserId.get());
    const QString from = dayNumberText(FCs.FBeginDate);
    const QString to = dayNumberText(FCs.FEndDate);
    const QString status = QString::number(kUnopened);
    // Put together by concatenation: a user name holding "%1" must not be read as a marker.
    const QString window = QStringLiteral(" and FTPDownDate>=") + from + QStringLiteral(" and FTPDownDate<") + to;
    switch (st) {
    case STKejian:
        // Test columns (2, 3, 5, 7) are papers to take, not material to open.
        return QStringLiteral("select count(1) as Cnum from CswFiles where UserId=") + user + window
            + QStringLiteral(" and CStatus=") + status
            + QStringLiteral(" and ColumnType<>7 and ColumnType<>2 and ColumnType<>3 and ColumnType<>5 ");
    case STPaper:
        return QStringLiteral("select count(1) as Cnum from Papers where UserId=") + user + window
            + QStringLiteral(" and CStatus=") + status;
    case STHomework:
        return QStringLiteral("select count(1) as Cnum from Homework where UserId=") + user + window
            + QStringLiteral(" and CStatus=") + status + QStringLiteral(" and ColumnType<>7 ");
    case STTeacherReply:
        return QStringLiteral("select count(1) as Cnum from Questions where UserId=") + user
            + QStringLiteral(" and quesStatus=") + QString::number(kAnsweredUnread);
    case STReCommandReading:
        return QStringLiteral("select count(1) as Cnum from RecommandReading where UserId=") + user + window
            + QStringLiteral(" and readStatus=") + status;
    case STClassNotice:
        return QStringLiteral("select count(1) as Cnum from ClassNotice where UserId=") + user + window
            + QStringLiteral(" and readStatus=") + status;
    case STTestResult:
    case STUnknown:
        break;
    }
    return {};
}

qint32 *TUnCompleteStatistics::counter(TSynType st)
{
    switch (st) {
    case STKejian:
        return &FCs.FKejianNum;
    case STPaper:
        return &FCs.FPaperNum;
    case STHomework:
        return &FCs.FHomeworkNum;
    case STTeacherReply:
        return &FCs.FTeacherReplyNum;
    case STReCommandReading:
        return &FCs.FRecommandReadNum;
    case STClassNotice:
        return &FCs.FClassNoticeNum;
    case STTestResult:
    case STUnknown:
        break;
    }
    return nullptr;
}

qint32 TUnCompleteStatistics::countOf(TSynType st) const
{
    switch (st) {
    case STKejian:
        return FCs.FKejianNum;
    case STPaper:
        return FCs.FPaperNum;
    case STHomework:
        return FCs.FHomeworkNum;
    case STTeacherReply:
        return FCs.FTeacherReplyNum;
    case STReCommandReading:
        return FCs.FRecommandReadNum;
    case STClassNotice:
        return FCs.FClassNoticeNum;
    case STTestResult:
    case STUnknown:
        break;
    }
    return 0;
}

bool TUnCompleteStatistics::StatisticsTask(TSynType st)
{
    qint32 *target = counter(st);
    if (!target)
        return true;
    if (!m_connection) {
        m_error = QStringLiteral("The data module does not exist.");
        return false;
    }
    if (!qry.open(*m_connection, statement(st))) {
        m_error = qry.lastError();
        return false;
    }
    if (!qry.isEmpty()) {
        qry.first();
        const qint32 n = qry.field(QStringLiteral("Cnum")).asInteger();
        FUnCompleteNum += n;
        *target = n;
    }
    qry.close();
    return true;
}

bool TUnCompleteStatistics::DoTask(TSynType Ast)
{
    switch (Ast) {
    case STKejian:
    case STPaper:
    case STHomework:
    case STTeacherReply:
    case STReCommandReading:
    case STClassNotice:
        return StatisticsTask(Ast);
    case STUnknown:
        for (TSynType st : {STHomework, STPaper, STKejian, STReCommandReading, STClassNotice, STTeacherReply}) {
            if (!StatisticsTask(st))
                return false;
        }
        return true;
    case STTestResult:
        break;
    }
    return true;
}
