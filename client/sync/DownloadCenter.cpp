#include "client/sync/DownloadCenter.h"

#include "client/data/Common.h"
#include "client/data/CommonService.h"
#include "client/data/DM.h"
#include "client/remote/RemoteCommon.h"
#include "client/sync/StepReply.h"
#include "platform/base/Clock.h"
#include "platform/base/TextTrim.h"
#include "platform/db/Recordset.h"
#include "platform/db/SqlText.h"
#include "platform/win/Application.h"
#include "platform/win/MessageBox.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <sys/stat.h>

#include <mutex>
#include <utility>

namespace {

constexpr qint64 kMsPerDay = 86400000;
constexpr qint64 kWindowDays = 14;

using steps::dayMs;

QDateTime orZero(const QDateTime &dt)
{
    return dt.isValid() ? dt : zeroSyncDate();
}

// The database file as a connection left it: another file at the path, or the same one
// written outside the log (a checkpoint, a copy over it), makes the connection stale.
struct FileState {
    bool ok = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    qint64 mtimeNs = 0;
    bool operator==(const FileState &) const = default;
};

FileState fileState(const QString &path)
{
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {true, st.st_dev, st.st_ino, st.st_size, qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// The connection the last centre ended with, for the next centre: a run every minute then
// neither opens the file nor reads its schema again, and finds its pages decrypted. It waits
// with no transaction and no statement, so other programs see no difference; it is closed at
// the program's orderly end, so the last close still folds the log into the file.
struct KeptConnection {
    std::shared_ptr<db::Connection> conn;
    FileState file;
};

QMutex g_keptLock;
bool g_keptClosedForGood = false;

// Never destroyed: closing at exit could come after the cipher library's own end. Without an
// orderly end it stays open, as after a kill.
KeptConnection &keptConnection()
{
    static auto *connection = new KeptConnection;
    return *connection;
}

void closeKeptForGood()
{
    KeptConnection kept;
    {
        QMutexLocker lock(&g_keptLock);
        g_keptClosedForGood = true;
        kept = std::exchange(keptConnection(), {});
    }
    if (kept.conn)
        kept.conn->close();
}

// Takes the kept connection when it is still good for the program's database now.
std::shared_ptr<db::Connection> takeKeptConnection()
{
    KeptConnection kept;
    {
        QMutexLocker lock(&g_keptLock);
        kept = std::exchange(keptConnection(), {});
    }
    if (!kept.conn)
        return nullptr;
    const QString path = databasePath();
    bool good = kept.conn->path() == path && kept.file == fileState(path);
    if (good) {
        // Readable without waiting; a file another program holds is opened anew instead,
        // which waits and logs as an open always has.
        db::Connection &c = *kept.conn;
        c.setLockWaitMs(0);
        db::Recordset rs;
        good = rs.open(c, QStringLiteral("select count(*) from sqlite_master"));
        c.setLockWaitMs(db::Connection::busyTimeoutMs());
    }
    if (good)
        return kept.conn;
    kept.conn->close();
    return nullptr;
}

void keepConnection(std::shared_ptr<db::Connection> conn)
{
    const FileState file = fileState(conn->path());
    if (conn.use_count() > 1 || !conn->isOpen() || conn->inTransaction() || !file.ok) {
        conn->close();
        return;
    }
    static std::once_flag once;
    std::call_once(once, [] { qAddPostRoutine(closeKeptForGood); });
    KeptConnection previous {std::move(conn), file};
    {
        QMutexLocker lock(&g_keptLock);
        if (!g_keptClosedForGood)
            std::swap(previous, keptConnection());
    }
    if (previous.conn)
        previous.conn->close();
}

// SysParams keys compare as the column does: ASCII letters without regard to case.
QByteArray paramKey(const QString &key)
{
    return key.toUtf8().toLower();
}

} // namespace

// The centre's local data service. A run asks for a dozen SysParams values, two per step:
// the table is read once, at the first, and the two dates of a step's window in one statement.
class CycleCommon final : public TCommon {
public:
    explicit CycleCommon(std::shared_ptr<db::Connection> shared) : TCommon(std::move(shared)) { }

    QString GetParamValue(const QString &ParamKey) override
    {
        QMutexLocker lock(&FLock);
        if (!m_paramsRead) {
            // A failed read (a busy file, logged) caches nothing: the next value asked for
            // reads the table again.
            db::Recordset *rs = GetDataSet(QStringLiteral("select ParamKey, ParamValue from SysParams order by rowid"));
            if (!rs)
                return {};
            for (rs->first(); !rs->eof(); rs->next()) {
                // The first row of a key answers, as the lookup by key finds it.
                const QByteArray key = paramKey(rs->field(0).asString());
                if (!m_params.contains(key))
                    m_params.insert(key, base::trimRightBlanks(rs->field(1).asString()));
            }
            m_paramsRead = true;
        }
        return m_params.value(paramKey(ParamKey));
    }

    bool SetParamValue(const QString &ParamKey, const QString &ParamValue) override
    {
        QMutexLocker lock(&FLock);
        m_paramsRead = false;
        m_params.clear();
        return TCommon::SetParamValue(ParamKey, ParamValue);
    }

    // The newest stored download and publish dates of the student's items of a kind; invalid
    // where there are none.
    void localDates(TSynType kind, QDateTime &down, QDateTime &syn)
    {
        const char *downSql = localDownDateSql(kind);
        const char *synSql = localSynDateSql(kind);
        if (!downSql && !synSql)
            return;
        const auto scalar = [](const char *sql) {
            return sql ? QLatin1Char('(') + QLatin1String(sql) + QLatin1Char(')') : QStringLiteral("null");
        };
        const QString sql = QStringLiteral("select ") + scalar(downSql) + QStringLiteral(" as DownDate, ")
            + scalar(synSql) + QStringLiteral(" as SynDate");
        QMutexLocker lock(&FLock);
        db::Recordset *rs = GetDataSet(sql.arg(db::sqlQuoted(g_CurUserId.get())));
        if (!rs || rs->isEmpty())
            return;
        rs->first();
        // max() of a day-number column comes back as a number; 0 and NULL mean "none".
        down = rs->field(QStringLiteral("DownDate")).asDateTime();
        syn = rs->field(QStringLiteral("SynDate")).asDateTime();
    }

private:
    QHash<QByteArray, QString> m_params;
    bool m_paramsRead = false;
};

TDownloadCenter::TDownloadCenter(win::Handle AHandle, bool AShowMessage)
    : FFormHandle(AHandle), Fcnn(takeKeptConnection()), FShowMessage(AShowMessage)
{
    if (!Fcnn)
        Fcnn = std::make_shared<db::Connection>();
    // A busy file is logged by the open and left to the next cycle; only damage ends the program.
    if (!Fcnn->isOpen() && !openProgramDatabase(*Fcnn) && !databaseBusy(*Fcnn)) {
        win::appMessageBox(QStringLiteral("数据连接错误，系统将关闭！"));
        win::requestTerminate();
    }
    m_local = std::make_shared<CycleCommon>(Fcnn);
    FCommon = m_local;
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
    m_local.reset();
    FRemoteCommon.reset();
    keepConnection(std::move(Fcnn));
}

std::shared_ptr<IRemoteCommon> TDownloadCenter::NewRemoteCommon()
{
    return newRemote();
}

std::shared_ptr<TRemoteCommon> TDownloadCenter::newRemote()
{
    FRemoteCommon.reset();
    auto remote = std::make_shared<TRemoteCommon>(Fcnn);
    FRemoteCommon = remote;
    return remote;
}

bool TDownloadCenter::serverTime(QDateTime &t)
{
    if (FServerTime)
        return FServerTime(t);
    return newRemote()->GetServerTimeAt(FCommon->GetParamValue(QStringLiteral("WebServer"))
            + FCommon->GetParamValue(QStringLiteral("UrlGetServerTime")),
        t);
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

    QDateTime down, syn;
    m_local->localDates(Kind, down, syn);
    BeginDate = orZero(down);
    if (dayMs(ServerTime) - dayMs(BeginDate) > kWindowDays * kMsPerDay)
        BeginDate = QDateTime(ServerTime.date().addDays(-kWindowDays), ServerTime.time());
    SynBeginDate = orZero(syn);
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
