#include "client/sync/DownloadMgr.h"

#include "client/data/Common.h"
#include "client/data/CommonService.h"
#include "client/data/DM.h"
#include "client/data/Global.h"
#include "client/package/CswPackage.h"
#include "client/sync/DownloadStatistics.h"
#include "platform/base/Clock.h"
#include "platform/base/JetDate.h"
#include "platform/base/PathText.h"
#include "platform/base/ProgramDir.h"
#include "platform/base/SafePath.h"
#include "platform/compose/ComposeText.h"
#include "platform/db/Recordset.h"
#include "platform/db/SqlText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <unistd.h>

namespace {

void processPendingEvents()
{
    QCoreApplication::processEvents();
}

// rename(2) replaces an existing target in one step; QFile::rename would refuse.
bool replaceFile(const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Day numbers closer than a millisecond are the same date-time.
bool sameDay(double a, double b)
{
    return std::fabs(a - b) < 0.5 / 86400000.0;
}

} // namespace

QDateTime zeroSyncDate()
{
    return base::fromJetDay(0);
}

QString syncDateText(const QDateTime &dt)
{
    return (dt.isValid() ? dt : zeroSyncDate()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

TDownloadMgr::TDownloadMgr(win::Handle Handle, const QString &UserId, std::shared_ptr<ICommon> common)
    : ICom(common ? std::move(common) : std::make_shared<TCommon>()),
      m_hWnd(Handle),
      m_UserId(UserId),
      m_HTTP(std::make_unique<net::HttpClient>())
{
    m_HttpOptions.idleTimeoutMs = 10000;
    m_RootPath = ICom->GetParamValue(QStringLiteral("FtpServer"));
    m_QesRootPath = ICom->GetParamValue(QStringLiteral("QesFtpServer"));
}

TDownloadMgr::~TDownloadMgr() = default;

void TDownloadMgr::startList()
{
    m_Speed = m_SumProgress = m_CurrentProgress = 0;
    m_DownloadedBytes = 0;
    m_Second = 0;
    m_nSucceeded = m_FailueDownLoadNum = m_FailueWriteTable = 0;
    m_DownloadBeginTime = base::now();
}

db::Connection &TDownloadMgr::connection()
{
    if (adocon)
        return *adocon;
    if (!m_ownCnn) {
        m_ownCnn = std::make_unique<db::Connection>();
        openProgramDatabase(*m_ownCnn); // a failure shows in the first statement's error
    }
    return *m_ownCnn;
}

// ---------------------------------------------------------------------------------------
// Courseware

void TDownloadMgr::DownloadKejian(QList<TDownloadInfo> &files)
{
    startList();
    for (int i = 0; i < files.size(); ++i) {
        TDownloadInfo &item = files[i];
        const std::optional<bool> stored = kejianStored(item);
        if (!stored)
            return;
        if (*stored)
            continue;
        m_CurrentFileSize = item.Size;
        if (!fetchKejian(item))
            continue;
        item.IsSuccessed = 1;
        m_CurrentFileIndex = i;
        processPendingEvents();
    }
}

std::optional<bool> TDownloadMgr::kejianStored(TDownloadInfo &item)
{
    db::Recordset *rs
        = ICom->GetDataSet(QStringLiteral("select FileId, ReplaceDate from CswFiles where FileId='%1' and UserId='%2'")
                               .arg(db::sqlEscaped(item.FileId), db::sqlEscaped(m_UserId)));
    if (!rs)
        return std::nullopt;
    if (rs->isEmpty())
        return false;
    item.IsSuccessed = 1;
    if (item.isReplaced != 1)
        return true;
    rs->first();
    const double storedDate = rs->field(QStringLiteral("ReplaceDate")).asFloat(); // null reads as 0
    const QDateTime listed = base::parseDateText(item.ReplaceDate);
    if (!listed.isValid()) {
        // One unreadable date keeps its stored copy; it must not hold back the items after it.
        WriteLog(QStringLiteral("error.log"), QStringLiteral("DownloadKejian"),
            QStringLiteral("'%1' is not a valid date and time (FileId %2)").arg(item.ReplaceDate, item.FileId));
        return true;
    }
    return sameDay(storedDate, base::toJetDay(listed));
}

bool TDownloadMgr::fetchKejian(TDownloadInfo &item)
{
    const QString itemError = QStringLiteral("下载升级文件失败,请确认升级文件是否存在!");
    if (ExtractExtNoDot(item.FileName).toUpper() == QLatin1String("SKY")) {
        // The client's update package: handed to the updater at the next start, never recorded.
        const net::HttpResponse r = m_HTTP->getToFile(
            m_RootPath + item.FileName, base::programPath(QStringLiteral("Tavinor.sky")), m_HttpOptions);
        if (!r.ok) {
            WriteLog(QStringLiteral("error.log"), QStringLiteral("DownloadKejian"), itemError + r.error);
            return false;
        }
        return true;
    }

    QString name = item.FileName;
    name.replace('@', '/');
    if (!base::isSafeRelativeName(name)) {
        WriteLog(QStringLiteral("error.log"), QStringLiteral("DownloadKejian"),
            itemError + QStringLiteral("refused file name ") + base::printableName(item.FileName));
        return false;
    }
    const bool mer = base::pathExtension(name).toLower() == QLatin1String(".mer");
    const QString url = m_RootPath + name + (mer ? QString() : QStringLiteral(".csw"));

    // The header decides the package's folder, so it arrives under a name of its own first.
    const QString incomingFolder = base::programPath(QStringLiteral("csw"));
    if (!QDir().mkpath(incomingFolder)) {
        WriteLog(QStringLiteral("error.log"), QStringLiteral("DownloadKejian"),
            itemError + QStringLiteral("cannot create ") + incomingFolder);
        return false;
    }
    // One fixed name: a download cut short by a crash leaves one stale file that the next
    // fetch replaces. Only the courseware step fetches here, one item at a time.
    const QString incoming = incomingFolder + QStringLiteral("/.incoming.tmp");
    const net::HttpResponse r = m_HTTP->getToFile(url, incoming, m_HttpOptions);
    if (!r.ok) {
        WriteLog(QStringLiteral("downloadcsw.log"), QStringLiteral("***********DownloadFiles.Get异常："),
            m_RootPath + name + QStringLiteral(".csw") + kCrLf + r.error);
        ++m_FailueDownLoadNum;
        return false;
    }
    SaveKejian(item, incoming);
    QFile::remove(incoming); // still there when it was not stored
    return true;
}

bool TDownloadMgr::SaveKejian(TDownloadInfo &item, const QString &packageFile)
{
    const QString saveError = QStringLiteral("*****************SaveToDb异常：");
    TCswFileInfo info;
    qint64 fileSize = 0;
    {
        QFile package(packageFile);
        if (!package.open(QIODevice::ReadOnly)) {
            WriteLog(QStringLiteral("downloadcsw.log"), saveError, package.errorString() + kCrLf);
            return false;
        }
        fileSize = package.size();
        const CswResult header = ReadCswFileInfo(package, info);
        if (!header) {
            WriteLog(QStringLiteral("downloadcsw.log"), saveError, header.error + kCrLf);
            return false;
        }
    }

    QString name = item.FileName;
    name.replace('@', '\\');
    QString relative = QStringLiteral("csw\\") + g_CurUserId.get() + QLatin1Char('\\') + QString::number(info.cSubject)
        + QStringLiteral("\\cswfiles\\") + name;
    if (base::pathExtension(name).toLower() != QLatin1String(".mer"))
        relative += QStringLiteral(".csw");
    if (!base::isSafeRelativeName(relative)) {
        WriteLog(QStringLiteral("downloadcsw.log"), saveError,
            QStringLiteral("refused path ") + base::printableName(relative) + kCrLf);
        return false;
    }
    const QString target = base::programPath(relative);
    if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
        WriteLog(QStringLiteral("downloadcsw.log"), saveError,
            QStringLiteral("cannot create the folder of ") + relative + kCrLf);
        return false;
    }

    const QString insertError = QStringLiteral("***************课件写入数据表异常：");
    const auto logInsertFailure = [&](const QString &message) {
        WriteLog(QStringLiteral("downloadcsw.log"), insertError,
            relative + kCrLf + info.cDate + QStringLiteral(" = ") + QString::number(info.cGrade) + QStringLiteral(" = ")
                + QString::number(info.cSubject) + QStringLiteral(" = ") + QString::number(info.cColume)
                + QStringLiteral(" = ") + QString::number(info.cVersion) + QStringLiteral(" = ") + kCrLf + message);
        ++m_FailueWriteTable;
    };

    const QDateTime fileDate = base::parseDateText(info.cDate);
    if (!fileDate.isValid()) {
        logInsertFailure(QStringLiteral("'%1' is not a valid date and time").arg(info.cDate));
        return false;
    }
    QVariant replaceDate;
    if (!item.ReplaceDate.isEmpty()) {
        const QDateTime d = base::parseDateText(item.ReplaceDate);
        if (!d.isValid()) {
            logInsertFailure(QStringLiteral("'%1' is not a valid date and time").arg(item.ReplaceDate));
            return false;
        }
        replaceDate = d;
    }
    const QVariant version = item.cswFileVersion > 1 ? QVariant(item.cswFileVersion) : QVariant();

    // A commit does not wait for the disk, so the package and its name in the folder are made
    // to reach it first: a row that outlives a power cut always finds its file whole.
    const auto syncToDisk = [](const QString &path) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        const bool ok = fd >= 0 && ::fsync(fd) == 0;
        if (fd >= 0)
            ::close(fd);
        return ok;
    };
    if (!syncToDisk(packageFile)) {
        WriteLog(QStringLiteral("downloadcsw.log"), saveError, QStringLiteral("cannot write ") + relative + kCrLf);
        return false;
    }

    db::Connection &cnn = connection();
    if (!cnn.beginTransaction()) {
        WriteLog(QStringLiteral("downloadcsw.log"), saveError, cnn.lastError() + kCrLf);
        return false;
    }
    // The old row goes by user and file id alone: a package whose header changed grade,
    // version or column must not leave its old row behind to be matched every run.
    if (cnn.execute(QStringLiteral("delete from CswFiles where UserId=:UserId and FileId=:FileId"),
            {{QStringLiteral("UserId"), m_UserId}, {QStringLiteral("FileId"), item.FileId}})
        < 0) {
        const QString message = cnn.lastError();
        cnn.rollback();
        WriteLog(QStringLiteral("error.log"), QString(),
            QStringLiteral("delete 记录") + m_UserId + QStringLiteral(" : ") + info.cFileId + QStringLiteral(" : ")
                + message);
        ++m_FailueWriteTable;
        return false;
    }
    const db::Params params {
        {QStringLiteral("UserId"), m_UserId},
        {QStringLiteral("FileId"), item.FileId},
        {QStringLiteral("FileDate"), fileDate},
        {QStringLiteral("Grade"), int(info.cGrade)},
        {QStringLiteral("Subject"), int(info.cSubject)},
        {QStringLiteral("ColumnType"), int(info.cColume)},
        {QStringLiteral("CourceID"), info.cCourceID},
        {QStringLiteral("Version"), int(info.cVersion)},
        {QStringLiteral("Title"), info.cTitle},
        {QStringLiteral("FileSize"), fileSize},
        {QStringLiteral("DownLoadTime"), base::now()},
        {QStringLiteral("FileName"), name},
        {QStringLiteral("LocalFileName"), relative},
        {QStringLiteral("DownDate"), item.DownDate},
        {QStringLiteral("PublishDate"), item.PublishDate},
        {QStringLiteral("ReplaceDate"), replaceDate},
        {QStringLiteral("cswFileVersion"), version},
        {QStringLiteral("CStatus"), 0},
    };
    if (cnn.execute(QStringLiteral("insert into CswFiles(UserId,FileId,FileDate,Grade,Subject,ColumnType,CourceID,"
                                   "Version,Title,FileSize,DownLoadTime, FileName,LocalFileName,FTPDownDate,"
                                   "PublishDate, ReplaceDate, cswFileVersion, CStatus) values(:UserId,:FileId,"
                                   ":FileDate,:Grade,:Subject,:ColumnType,:CourceID,:Version,:Title,:FileSize, "
                                   ":DownLoadTime,:FileName,:LocalFileName, :DownDate, :PublishDate, :ReplaceDate, "
                                   ":cswFileVersion, :CStatus)"),
            params)
        < 0) {
        const QString message = cnn.lastError();
        cnn.rollback();
        logInsertFailure(message);
        return false;
    }
    // The file goes in place last, and an older package only aside until the row is
    // committed: whatever fails, the older row and its file stay together.
    const QString aside = target + QStringLiteral(".old");
    QFile::remove(aside); // left by a run that ended in between
    const bool hadOlder = QFileInfo::exists(target);
    const bool placed = (!hadOlder || replaceFile(target, aside)) && replaceFile(packageFile, target);
    if (!placed || !syncToDisk(QFileInfo(target).absolutePath())) {
        if (placed)
            replaceFile(target, packageFile);
        if (hadOlder)
            replaceFile(aside, target);
        cnn.rollback();
        WriteLog(QStringLiteral("downloadcsw.log"), saveError, QStringLiteral("cannot write ") + relative + kCrLf);
        return false;
    }
    if (!cnn.commit()) {
        const QString message = cnn.lastError();
        cnn.rollback();
        replaceFile(target, packageFile);
        if (hadOlder)
            replaceFile(aside, target);
        WriteLog(QStringLiteral("downloadcsw.log"), saveError, message + kCrLf);
        return false;
    }
    QFile::remove(aside);

    ++m_nSucceeded;
    if (FcountObj)
        FcountObj->InCrease(STKejian, 1);
    if (OnShowInfo)
        OnShowInfo(
            ICom->GetColumnName(info.cColume) + QStringLiteral("       ") + info.cTitle + QStringLiteral("  下载完成"),
            false);
    return true;
}

// ---------------------------------------------------------------------------------------
// Papers

void TDownloadMgr::DownloadPaper(QList<TDownloadPaperInfo> &files)
{
    startList();
    const QString user = g_CurUserId.get();
    for (int i = 0; i < files.size(); ++i) {
        TDownloadPaperInfo &paper = files[i];
        db::Recordset *rs = ICom->GetDataSet(QStringLiteral("select * from Papers where EP_Code=%1 and Userid=%2")
                                                 .arg(paper.EP_Code)
                                                 .arg(db::sqlQuoted(user)));
        if (!rs)
            return;
        if (!rs->isEmpty())
            continue;

        const QString folder = QStringLiteral("Paper\\") + user + QLatin1Char('\\') + QString::number(paper.Subject_Id)
            + QLatin1Char('\\') + base::now().toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('\\')
            + QString::number(paper.EP_Code) + QLatin1Char('\\');
        if (!fetchQuestions(paper, folder) || paper.Ques.isEmpty())
            continue;

        int column = 2;
        for (const TQuesInfo &q : paper.Ques) {
            if (q.EQ_Zkg == 2)
                column = 5;
        }
        const QString code = QString::number(paper.EP_Code);
        const QString outRelative = folder + QStringLiteral("csw\\");
        const QString outFolder = base::programPath(outRelative) + QLatin1Char('/');
        const QString outFile = outFolder + code + QStringLiteral(".csw");

        const compose::ComposeText company(QStringLiteral("澜岫学苑"));
        const compose::ComposeText createTime(syncDateText(paper.EP_CreateTime));
        const compose::ComposeText author(paper.EP_Author);
        const compose::ComposeText courseId(code);
        const compose::ComposeText title(paper.EP_Title);
        const compose::ComposeText fileId(code);
        StruCsw csw;
        csw.companyFlag1_size = 4;
        csw.companyFlag1 = company;
        csw.createTime_size = 4;
        csw.createTime = createTime;
        csw.createman_size = 4;
        csw.createman = author;
        csw.CoureID_size = 4;
        csw.CoureID = courseId;
        csw.Title_size = 4;
        csw.Title = title;
        csw.grade = static_cast<quint8>(MapGradeCode(paper.Grade_Id));
        csw.subject = static_cast<quint8>(paper.Subject_Id);
        csw.version = 1;
        csw.column = static_cast<quint8>(column);
        csw.FileID_size = 4;
        csw.FileID = fileId;
        csw.questionNum = static_cast<quint8>(paper.EP_Count);

        bool composed = false;
        try {
            composed = Compose3(csw, paper.Ques, outFolder, outFile);
        } catch (const std::exception &e) {
            WriteLog(QStringLiteral("error.log"), QStringLiteral("组合试题文件失败"),
                kCrLf + QString::fromLocal8Bit(e.what()));
            return;
        }
        if (composed) {
            paper.ColumnType = column;
            paper.LocalFileName = outRelative + code + QStringLiteral(".csw");
            SaveToPapers(paper);
            paper.IsSuccessed = 1;
            m_CurrentFileIndex = i;
        }
        processPendingEvents();
    }
}

bool TDownloadMgr::fetchQuestions(TDownloadPaperInfo &paper, const QString &folder)
{
    for (TQuesInfo &q : paper.Ques) {
        QString remote = q.EQ_FtpPath + QLatin1Char('/') + q.EQ_FtpFileName;
        remote.replace('@', '/');
        QString local = q.EQ_FtpPath + QLatin1Char('\\') + q.EQ_FtpFileName;
        local.replace('@', '\\');
        const QString fileName = base::lastPathElement(local);
        const auto fail = [&](const QString &path, const QString &message) {
            WriteLog(QStringLiteral("error.log"), QStringLiteral("***********下载试卷试题文件异常："),
                m_QesRootPath + path + kCrLf + message);
            ++m_FailueDownLoadNum;
            return false;
        };
        const QString relative = folder + QStringLiteral("qcsw\\") + fileName;
        if (!base::isSafeRelativeName(fileName) || !base::isSafeRelativeName(relative))
            return fail(remote, QStringLiteral("refused file name ") + base::printableName(fileName));
        const QString target = base::programPath(relative);
        if (!QDir().mkpath(QFileInfo(target).absolutePath()))
            return false;
        const net::HttpResponse r = m_HTTP->getToFile(m_QesRootPath + remote, target, m_HttpOptions);
        if (!r.ok)
            return fail(remote, r.error);
        q.LocalFileName = relative;
    }
    return true;
}

bool TDownloadMgr::SaveToPapers(TDownloadPaperInfo &item)
{
    const QString saveError = QStringLiteral("*****************SaveToDb异常：");
    db::Connection &cnn = connection();
    if (!cnn.beginTransaction()) {
        WriteLog(QStringLiteral("error.log"), saveError, cnn.lastError() + kCrLf);
        return false;
    }
    for (const TQuesInfo &q : item.Ques) {
        const db::Params params {
            {QStringLiteral("EP_Code"), item.EP_Code},
            {QStringLiteral("EQ_Code"), q.EQ_Code},
            {QStringLiteral("Epeq_Serial"), q.Epeq_Serial},
            {QStringLiteral("Epeq_Point"), q.Epeq_Point},
            {QStringLiteral("EQ_FtpPath"), q.EQ_FtpPath},
            {QStringLiteral("EQ_FtpFileName"), q.EQ_FtpFileName},
            {QStringLiteral("LocalFileName"), q.LocalFileName},
        };
        if (cnn.execute(QStringLiteral("insert into PaperQuestion(EP_Code, EQ_Code, Epeq_Serial, Epeq_Point, "
                                       "EQ_FtpPath, EQ_FtpFileName, LocalFileName) Values(:EP_Code, :EQ_Code, "
                                       ":Epeq_Serial, :Epeq_Point, :EQ_FtpPath, :EQ_FtpFileName, :LocalFileName)"),
                params)
            < 0)
            WriteLog(QStringLiteral("error.log"), QStringLiteral("insert into-PaperQuestion"), cnn.lastError());
    }

    QString fileId = base::lastPathElement(item.LocalFileName);
    if (const int dot = fileId.lastIndexOf('.'); dot >= 0)
        fileId.truncate(dot);
    const db::Params params {
        {QStringLiteral("UserId"), m_UserId},
        {QStringLiteral("EP_Code"), item.EP_Code},
        {QStringLiteral("EP_FingerKey"), item.EP_FingerKey},
        {QStringLiteral("FileID"), fileId},
        {QStringLiteral("Subject"), item.Subject_Id},
        {QStringLiteral("Grade"), item.Grade_Id},
        {QStringLiteral("ColumnType"), item.ColumnType},
        {QStringLiteral("EP_Title"), item.EP_Title},
        {QStringLiteral("EP_Count"), item.EP_Count},
        {QStringLiteral("EP_FileSize"), item.EP_FileSize},
        {QStringLiteral("EP_FTPFileName"), item.EP_FTPFileName},
        {QStringLiteral("EP_FTPFileLocal"), item.EP_FTPFileLocal},
        {QStringLiteral("LocalFileName"), item.LocalFileName},
        {QStringLiteral("EP_ExamTime"), item.EP_ExamTime},
        {QStringLiteral("EP_TotalPoints"), item.EP_TotalPoints},
        {QStringLiteral("PublishDate"), item.PublishDate},
        {QStringLiteral("FtpDownDate"), item.DownDate},
        {QStringLiteral("CStatus"), 0},
    };
    if (cnn.execute(QStringLiteral("insert into Papers(UserId, EP_Code, EP_FingerKey, FileID, Subject, Grade, "
                                   "ColumnType, EP_Title, EP_Count, EP_FileSize, EP_FTPFileName, EP_FTPFileLocal, "
                                   "LocalFileName, EP_ExamTime, EP_TotalPoints, PublishDate, FtpDownDate, CStatus) "
                                   "Values(:UserId, :EP_Code, :EP_FingerKey, :FileID, :Subject, :Grade, "
                                   ":ColumnType, :EP_Title, :EP_Count, :EP_FileSize, :EP_FTPFileName, "
                                   ":EP_FTPFileLocal, :LocalFileName, :EP_ExamTime, :EP_TotalPoints, :PublishDate, "
                                   ":FtpDownDate, :CStatus)"),
            params)
        < 0) {
        const QString message = cnn.lastError();
        cnn.rollback();
        WriteLog(QStringLiteral("error.log"), QStringLiteral("***************SaveToPapers："),
            kCrLf + item.EP_FingerKey + QStringLiteral(" = ") + kCrLf + message);
        ++m_FailueWriteTable;
        return false;
    }
    if (!cnn.commit()) {
        const QString message = cnn.lastError();
        cnn.rollback();
        WriteLog(QStringLiteral("error.log"), saveError, message + kCrLf);
        return false;
    }
    ++m_nSucceeded;
    if (FcountObj)
        FcountObj->InCrease(STPaper, 1);
    return true;
}
