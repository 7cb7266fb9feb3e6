#include "client/sync/DownloadCenter.h"

#include "client/data/Common.h"
#include "client/data/CommonService.h"
#include "client/data/DM.h"
#include "client/remote/RemoteCommon.h"
#include "client/sync/StepReply.h"
#include "platform/base/Clock.h"
#include "platform/db/Recordset.h"
#include "platform/db/SqlText.h"
#include "platform/win/Application.h"
#include "platform/win/MessageBox.h"

#include <QCoreApplication>

namespace {

constexpr qint64 kMsPerDay = 86400000;
constexpr qint64 kWindowDays = 14;

using steps::dayMs;

QDateTime orZero(const QDateTime &dt)
{
    return dt.isValid() ? dt : zeroSyncDate();
}

} // namespace

TDownloadCenter::TDownloadCenter(win::Handle AHandle, bool AShowMessage)
    : FFormHandle(AHandle), Fcnn(std::make_shared<db::Connection>()), FShowMessage(AShowMessage)
{
    // A busy file is logged by the open and left to the next cycle; only damage ends the program.
    if (!openProgramDatabase(*Fcnn) && !databaseBusy(*Fcnn)) {
        win::appMessageBox(QStringLiteral("数据连接错误，系统将关闭！"));
        win::requestTerminate();
    }
    FCommon = std::make_shared<TCommon>(Fcnn);
    FDownloadMgr = std::make_unique<TDownloadMgr>(0, FCommon->GetParamValue(QStringLiteral("UserId")), FCommon);
    FDownloadMgr->OnProgress = [this](const QString &fileName, qint64 speed) { ShowProgress(fileName, speed); };
    FDownloadMgr->OnProgressEnd = [this] { ProgressEnd(); };
    FDownloadMgr->OnShowInfo = [this](const QString &text, bool append) { ShowInfo(text, append); };
    FDownloadMgr->adocon = Fcnn.get();
}

TDownloadCenter::~TDownloadCenter()
{
    FDownloadMgr.reset();
    FCommon.reset();
    FRemoteCommon.reset();
    Fcnn->close();
}

std::shared_ptr<IRemoteCommon> TDownloadCenter::NewRemoteCommon()
{
    FRemoteCommon.reset();
    FRemoteCommon = std::make_shared<TRemoteCommon>(Fcnn);
    return FRemoteCommon;
}

bool TDownloadCenter::serverTime(QDateTime &t)
{
    if (FServerTime)
        return FServerTime(t);
    return NewRemoteCommon()->GetServerTime(t);
}

void TDownloadCenter::GetSynDates(TSynType Kind, QDateTime &BeginDate, QDateTime &ServerTime, QDateTime &SynBeginDate)
{
    ShowInfo(QStringLiteral("获得服务器时间..."), false);
    // One request: its answer is the window's end.
    QDateTime now;
    if (!serverTime(now) || !now.isValid()) {
        ShowInfo(QStringLiteral("失败!"), true);
        return;
    }
    ShowInfo(QStringLiteral("完成!"), true);
    ServerTime = now;

    BeginDate = orZero(FCommon->GetLocalDownDate(Kind));
    if (dayMs(ServerTime) - dayMs(BeginDate) > kWindowDays * kMsPerDay)
        BeginDate = QDateTime(ServerTime.date().addDays(-kWindowDays), ServerTime.time());
    SynBeginDate = orZero(FCommon->GetLocalSynDate(Kind));
}

int TDownloadCenter::GetUploadCswNum()
{
    db::Recordset *rs
        = FCommon->GetDataSet(QStringLiteral("Select count(*) as uploadNum from TestResult where IsUploaded<>1"));
    if (!rs || rs->isEmpty())
        return 0;
    rs->first();
    return rs->field(QStringLiteral("uploadNum")).asInteger();
}

int TDownloadCenter::GetQuestionNum()
{
    db::Recordset *rs = FCommon->GetDataSet(QStringLiteral("select * from Questions where quesStatus=0 and UserID=%1")
                                                .arg(db::sqlQuoted(g_CurUserId.get())));
    return rs ? rs->recordCount() : 0;
}

QString TDownloadCenter::WrapCData(const QString &Text)
{
    return upload::wrapCData(Text);
}

int TDownloadCenter::FindEQCode(const QVector<StruEQ> &pairs, int Key)
{
    return upload::findEqCode(pairs, Key);
}

void TDownloadCenter::ShowInfo(const QString &Text, bool Append)
{
    if (FShowMessage) {
        if (Append) {
            if (!FProgressLines.isEmpty())
                FProgressLines.last() += Text;
        } else {
            FProgressLines.append(base::now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss     ")) + Text);
        }
    }
    QCoreApplication::processEvents();
}

void TDownloadCenter::ShowProgress(const QString &fileName, qint64 speed)
{
    if (!FShowMessage)
        return;
    FTaskLabel = QStringLiteral("任务：下载 ") + fileName;
    FSpeedLabel = speed >= 1000 ? QStringLiteral("速度：") + QString::number(speed / 1000) + QStringLiteral("kps")
                                : QStringLiteral("速度：") + QString::number(speed) + QStringLiteral("bps");
}

void TDownloadCenter::ProgressEnd()
{
    if (!FShowMessage)
        return;
    FTaskLabel = QStringLiteral("任务：");
    FSpeedLabel = QStringLiteral("速度：");
}
