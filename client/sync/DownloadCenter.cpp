#include "client/sync/DownloadCenter.h"

#include "client/data/Common.h"
#include "client/data/CommonService.h"
#include "client/data/DM.h"
#include "client/remote/RemoteCommon.h"
#include "client/sync/StepReply.h"
#include "client/remote/WebService_pellwickSoap.h"
#include "platform/base/Clock.h"
#include "platform/db/Recordset.h"
#include "platform/win/Application.h"
#include "platform/win/MessageBox.h"

#include <QCoreApplication>

#include <pugixml.hpp>

namespace {

const QString kCrLf = QStringLiteral("\r\n");
constexpr qint64 kMsPerDay = 86400000;
constexpr qint64 kWindowDays = 14;

using steps::dayMs;

QDateTime orZero(const QDateTime &dt) { return dt.isValid() ? dt : zeroSyncDate(); }

} // namespace

TDownloadCenter::TDownloadCenter(win::Handle AHandle, bool AShowMessage)
    : FFormHandle(AHandle), FShowMessage(AShowMessage)
{
    if (!openProgramDatabase(Fcnn)) {
        win::appMessageBox(QStringLiteral("数据连接错误，系统将关闭！"));
        win::requestTerminate();
    }
    FCommon = std::make_shared<TCommon>();
    FDownloadMgr = std::make_unique<TDownloadMgr>(0, FCommon->GetParamValue(QStringLiteral("UserId")), FCommon);
    FDownloadMgr->OnProgress = [this](const QString &fileName, qint64 speed) { ShowProgress(fileName, speed); };
    FDownloadMgr->OnProgressEnd = [this] { ProgressEnd(); };
    FDownloadMgr->OnShowInfo = [this](const QString &text, bool append) { ShowInfo(text, append); };
    FDownloadMgr->adocon = &Fcnn;
}

TDownloadCenter::~TDownloadCenter()
{
    FDownloadMgr.reset();
    FCommon.reset();
    FRemoteCommon.reset();
    Fcnn.close();
}

std::shared_ptr<IRemoteCommon> TDownloadCenter::NewRemoteCommon()
{
    FRemoteCommon.reset();
    FRemoteCommon = std::make_shared<TRemoteCommon>();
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

QString TDownloadCenter::stepRequest(const QString &root, const QDateTime &BeginDate, const QDateTime &ServerTime,
                                     const QDateTime &SynBeginDate, const QString &ownElements)
{
    const TUserInfo user = g_UserInfo.get();
    return QLatin1Char('<') + root + QLatin1Char('>') + QStringLiteral("<UserId>") + user.g_UserId
        + QStringLiteral("</UserId>") + QStringLiteral("<PassWord>") + user.g_Password + QStringLiteral("</PassWord>")
        + QStringLiteral("<BeginDate>") + syncDateText(BeginDate) + QStringLiteral("</BeginDate>")
        + QStringLiteral("<EndDate>") + syncDateText(ServerTime) + QStringLiteral("</EndDate>")
        + QStringLiteral("<SynBeginTime>") + syncDateText(SynBeginDate) + QStringLiteral("</SynBeginTime>")
        + ownElements + QStringLiteral("</") + root + QLatin1Char('>');
}

std::optional<QString> TDownloadCenter::callService(const QString &operation, const QString &request,
                                                    const QString &title)
{
    const std::unique_ptr<WebService_pellwickSoap> service = GetWebService_pellwickSoap();
    const net::SoapResult r = service->invoke(operation, request);
    if (!r.ok) {
        WriteLog(QStringLiteral("error.log"), title, r.error + kCrLf + request + kCrLf);
        return std::nullopt;
    }
    return r.text;
}

QString TDownloadCenter::replyResult(const pugi::xml_document &doc)
{
    return QString::fromUtf8(doc.document_element().child("Result").text().get()).trimmed();
}

StepResult TDownloadCenter::DownloadDailyCoursewares(bool AutoFlag, const QDateTime &BeginTime,
                                                     const QDateTime &EndTime, const QString &Subject)
{
    Q_UNUSED(AutoFlag);
    Q_UNUSED(BeginTime);
    Q_UNUSED(EndTime);
    Q_UNUSED(Subject);
    const SynBusyGuard busy(g_SynBusy, STKejian);
    if (!busy.acquired())
        return StepResult::AlreadyRunning;

    ShowInfo(QStringLiteral("第一步：准备下载课件"), false);
    QDateTime BeginDate = zeroSyncDate();
    QDateTime ServerTime = zeroSyncDate();
    QDateTime SynBeginDate = zeroSyncDate();
    GetSynDates(STKejian, BeginDate, ServerTime, SynBeginDate);
    if (!steps::windowInOrder(BeginDate, ServerTime))
        return StepResult::Finished;

    const QString request = stepRequest(QStringLiteral("GetCourseWareList"), BeginDate, ServerTime, SynBeginDate);
    ShowInfo(QStringLiteral("获得下载课件列表..."), false);
    const std::optional<QString> reply =
        callService(QStringLiteral("GetCourseWareList"), request, QStringLiteral("DownloadDailyCoursewares: "));
    if (!reply)
        return StepResult::Finished;
    WriteLog(QStringLiteral("Download.log"), QStringLiteral("Response : strData"), *reply + kCrLf + request);
    ShowInfo(reply->isEmpty() ? QStringLiteral("失败!") : QStringLiteral("完成!"), true);
    if (reply->trimmed().isEmpty())
        return StepResult::Finished;

    pugi::xml_document doc;
    QString xmlError;
    if (!steps::loadReply(*reply, doc, xmlError))
        return StepResult::ReplyNotXml;
    if (replyResult(doc) == QLatin1String("1"))
        return StepResult::Finished;

    // One item that does not convert drops the whole list: nothing of this reply is fetched.
    QList<TDownloadInfo> files;
    QString error;
    const QDateTime now = base::now();
    for (const pugi::xml_node &node : steps::listItems(doc, "Courseware")) {
        steps::ItemReader r(node);
        TDownloadInfo info;
        info.DownDate = r.date("DownDate");
        if (!r.ok()) {
            error = r.error();
            break;
        }
        if (dayMs(info.DownDate) > dayMs(now))
            continue; // published for later: a later run takes it
        info.FileId = r.text("FileId");
        info.FileName = r.text("FileName");
        info.Title = r.text("Title");
        info.Size = r.strictInt("FileSize");
        info.PublishDate = r.date("CreateDate");
        if (!r.ok()) {
            error = r.error();
            break;
        }
        info.isReplaced = r.lenientInt("isReplaced", 0);
        const QString replaceText = r.text("ReplaceDate");
        if (!replaceText.isEmpty())
            info.ReplaceDate = replaceText;
        info.cswFileVersion
            = node.child("cswFileVersion") && !r.text("cswFileVersion").isEmpty() ? r.lenientInt("cswFileVersion", 1) : 0;
        info.IsSuccessed = 0;
        files.append(info);
    }
    if (!error.isEmpty()) {
        WriteLog(QStringLiteral("error.log"), QStringLiteral("DownloadDailyCoursewares.xml"), *reply + error);
        return StepResult::Finished;
    }
    if (!files.isEmpty()) {
        ShowInfo(QStringLiteral("开始下载课件..."), false);
        FDownloadMgr->DownloadKejian(files);
        ShowInfo(QStringLiteral("完成!"), true);
    }
    return StepResult::Finished;
}

int TDownloadCenter::GetUploadCswNum()
{
    db::Recordset *rs =
        FCommon->GetDataSet(QStringLiteral("Select count(*) as uploadNum from TestResult where IsUploaded<>1"));
    if (!rs || rs->isEmpty())
        return 0;
    rs->first();
    return rs->field(QStringLiteral("uploadNum")).asInteger();
}

int TDownloadCenter::GetQuestionNum()
{
    QString user = g_CurUserId.get();
    user.replace('\'', QLatin1String("''"));
    db::Recordset *rs =
        FCommon->GetDataSet(QStringLiteral("select * from Questions where quesStatus=0 and UserID='%1'").arg(user));
    return rs ? rs->recordCount() : 0;
}

QString TDownloadCenter::WrapCData(const QString &Text)
{
    QString s = Text;
    s.replace(QLatin1String("<![CDATA["), QLatin1String("< ![CDATA["));
    s.replace(QLatin1String("]]>"), QLatin1String("] ]>"));
    return QStringLiteral("<![CDATA[") + s + QStringLiteral("]]>");
}

int TDownloadCenter::FindEQCode(const QVector<StruEQ> &pairs, int Key)
{
    for (const StruEQ &p : pairs) {
        if (p.qid == Key)
            return p.EQ_CODE;
    }
    return -1;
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
