#include "client/data/DM.h"

#include "client/data/Common.h"
#include "platform/base/ProgramDir.h"
#include "platform/win/Application.h"
#include "platform/win/MessageBox.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

TfrmDM *frmDM = nullptr;

QString databasePath()
{
    return base::programPath(QStringLiteral("Data\\Tavinor.sdb"));
}

QString GetDBConnectionString()
{
    QString dir = base::programDir();
    dir.replace('/', '\\');
    return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + dir
        + QStringLiteral("\\Data\\Tavinor.sdb;") + QStringLiteral("User ID=Admin;Jet OLEDB:Database Password=")
        + databasePassword() + QStringLiteral(";");
}

namespace {

// The tables the delivered database holds: a file without them is damaged, not a new store.
const QStringList kDeliveredTables {QStringLiteral("SysParams"), QStringLiteral("TypeTable"),
    QStringLiteral("AbilityRelation"), QStringLiteral("CoursewareVersions"), QStringLiteral("AreaCity"),
    QStringLiteral("UserCoursewares"), QStringLiteral("UserInfo"), QStringLiteral("CswFiles"), QStringLiteral("Papers"),
    QStringLiteral("PaperQuestion"), QStringLiteral("Homework"), QStringLiteral("Questions"),
    QStringLiteral("RecommandReading"), QStringLiteral("ClassNotice"), QStringLiteral("TestResult"),
    QStringLiteral("TestDetail"), QStringLiteral("TestTrack"), QStringLiteral("KnowledgeToUpload"),
    QStringLiteral("AbilityToUpload"), QStringLiteral("WeekErrorQes"), QStringLiteral("DownloadLog")};

// The reason last logged for a database file that refused to open: every connection of a
// start meets the same refusal, and once is enough to say it.
QMutex g_refusalMutex;
QHash<QString, QString> g_loggedRefusals;

} // namespace

QString databaseRefusal(const QString &file)
{
    const auto said = [](const QString &what, int error) {
        return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
    };
    const QFileInfo info(file);
    const QString folder = info.absolutePath();
    const QByteArray nativeFolder = QFile::encodeName(folder);
    struct stat st { };
    if (::stat(nativeFolder.constData(), &st) != 0)
        return said(folder, errno);
    if (!S_ISDIR(st.st_mode))
        return said(folder, ENOTDIR);
    struct statvfs fs { };
    if (::statvfs(nativeFolder.constData(), &fs) == 0 && (fs.f_flag & ST_RDONLY))
        return said(folder, EROFS);
    // The write-ahead log and its index are made beside the file.
    if (::access(nativeFolder.constData(), W_OK | X_OK) != 0)
        return said(folder, errno);
    const QByteArray nativeFile = QFile::encodeName(info.absoluteFilePath());
    if (::access(nativeFile.constData(), F_OK) == 0 && ::access(nativeFile.constData(), R_OK | W_OK) != 0)
        return said(info.absoluteFilePath(), errno);
    return {};
}

bool openProgramDatabase(db::Connection &conn)
{
    const QString path = databasePath();
    if (conn.open(path, databasePassword(), kDeliveredTables)) {
        const QMutexLocker lock(&g_refusalMutex);
        g_loggedRefusals.remove(path); // a refusal after this is news again
        return true;
    }
    // The boxes name no reason; the log (or, where it can't be written, standard error) does,
    // with the system's, since SQLite's alone ("unable to open database file") does not say
    // that the folder is read-only or not ours.
    QString reason = path + QStringLiteral(": ") + conn.lastError();
    if (const QString refusal = databaseRefusal(path); !refusal.isEmpty())
        reason += QStringLiteral(" (") + refusal + QLatin1Char(')');
    // A busy file is a passing event, logged each time it happens.
    if (!databaseBusy(conn)) {
        const QMutexLocker lock(&g_refusalMutex);
        QString &logged = g_loggedRefusals[path];
        if (logged == reason)
            return false;
        logged = reason;
    }
    if (!WriteLog(QStringLiteral("error.log"), QStringLiteral("Tavinor.SDB"), reason))
        std::fprintf(stderr, "Tavinor.SDB: %s\n", reason.toLocal8Bit().constData());
    return false;
}

void forgetLoggedDatabaseRefusals()
{
    const QMutexLocker lock(&g_refusalMutex);
    g_loggedRefusals.clear();
}

bool databaseBusy(const db::Connection &conn)
{
    return conn.lastErrorKind() == db::ErrorKind::Busy;
}

TfrmDM::TfrmDM(QObject *parent) : QObject(parent)
{
    frmDM = this;
    DataModuleCreate();
}

TfrmDM::~TfrmDM()
{
    qryPub2.close();
    qryPub.close();
    con1.close();
    if (frmDM == this)
        frmDM = nullptr;
}

void TfrmDM::DataModuleCreate()
{
    const bool ok1 = openProgramDatabase(con1);
    if (!ok1) {
        win::appMessageBox(QStringLiteral("初始化数据库连接1失败!") + con1.lastError());
        win::requestTerminate();
    }
    if (!openProgramDatabase(conTrans)) {
        win::appMessageBox(QStringLiteral("初始化数据库连接2失败!") + conTrans.lastError());
        win::requestTerminate();
    }
    // The caches live on con1; opening them on a failed connection only adds errors.
    if (ok1) {
        OpenTypeTable();
        OpenAbilityRelation();
    }
}

void TfrmDM::OpenTypeTable()
{
    QMutexLocker lock(&con1.mutex());
    qryPub.close();
    qryPub.open(con1, QStringLiteral("select * from TypeTable where isshow = 1 order by type,id  "));
}

void TfrmDM::OpenAbilityRelation()
{
    qryPub2.close();
    qryPub2.open(con1, QStringLiteral("select * from AbilityRelation order by AbilityIndex,Subject  "));
}

QString TfrmDM::GetMaxReplaceDate()
{
    QString result = QStringLiteral("0");
    QMutexLocker lock(&con1.mutex());
    if (!qryUser.open(con1, QStringLiteral("select distinct Max(ReplaceDate) as rd from CswFiles"))) {
        WriteLog(QStringLiteral("except.log"), QStringLiteral("GetMaxReplaceDate: "), qryUser.lastError());
        return result;
    }
    if (!qryUser.isEmpty()) {
        const db::Field rd = qryUser.field(QStringLiteral("rd"));
        if (!rd.isNull())
            result = rd.asDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    }
    qryUser.close();
    return result;
}
