#pragma once

#include "client/data/DataInterface.h"
#include "platform/compose/Compose3.h"
#include "platform/db/Connection.h"
#include "platform/net/HttpClient.h"
#include "platform/win/Messages.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class FetchAhead;
class PackageStore;
class TDownloadStatistics;

// What fetching one paper's question files came to (client/sync/DownloadMgr.cpp).
struct QuestionsFetched {
    QStringList localNames; // of the questions fetched, in order
    bool failed = false;
    bool logged = false; // a failure the log records and the counters count
    QString remote;
    QString error;
};

// One courseware item of the service's list (or the client's update package, "*.sky").
struct TDownloadInfo {
    QString FileId;
    QString FileName; // relative name on the courseware root; "@" separates folders
    QString Title;
    qint32 Size = 0;
    qint32 IsSuccessed = 0; // 1 once found stored or fetched
    qint32 isReplaced = 0;
    QString ReplaceDate; // the service's text
    qint32 cswFileVersion = 0;
    QDateTime DownDate;
    QDateTime PublishDate;
};

// One examination paper: its question files are fetched and composed into one package.
struct TDownloadPaperInfo {
    qint32 EP_Code = 0;
    qint32 Subject_Id = 0;
    qint32 Grade_Id = 0;
    qint32 ColumnType = 0;
    QString EP_Title;
    qint32 EP_Count = 0;
    qint32 EP_FileSize = 0;
    QString EP_FTPFileName;
    QString EP_FTPFileLocal;
    qint32 EP_ExamTime = 0;
    qint32 EP_TotalPoints = 0;
    QDateTime PublishDate;
    QDateTime DownDate;
    QString EP_FingerKey;
    QDateTime EP_CreateTime;
    QString EP_Author;
    TAQuesInfo Ques;
    qint32 IsSuccessed = 0;
    QString LocalFileName; // the composed package, relative to the program folder
};

// Dates as the platform's requests and the composer's record carry them:
// "yyyy-mm-dd hh:nn:ss"; no date is the zero day, "1899-12-30 00:00:00".
QString syncDateText(const QDateTime &dt);
// The zero day (1899-12-30 00:00:00), the value of "no date" in the date windows.
QDateTime zeroSyncDate();

// Fetches the files of listed courseware and papers over HTTP and has the package store
// (client/package) file them on disk and in the local database.
//
// Every name that comes from the service passes base::isSafeRelativeName before it becomes
// a path; an item with a name that would leave its folder is logged and skipped. Files are
// fetched to a temporary name and put in place only when complete. The fetches of a list run
// on a thread of their own (FetchAhead), in list order, a few items ahead of the storing:
// while one item is checked and stored the next ones arrive. A transaction never waits for
// the network: an item is stored only once all its files are here. Items that arrived
// together (a batch) are paid for with one flush of the disk before their rows commit one by
// one, each in its own transaction: courseware packages are put in place, papers composed.
class TDownloadMgr {
public:
    using ShowInfoEvent = std::function<void(const QString &Text, bool Append)>;
    using ProgressEvent = std::function<void(const QString &fileName, qint64 speed)>;

    // common: the local data service to use; a new TCommon of its own when none is given.
    TDownloadMgr(win::Handle Handle, const QString &UserId, std::shared_ptr<ICommon> common = {});
    ~TDownloadMgr();
    TDownloadMgr(const TDownloadMgr &) = delete;
    TDownloadMgr &operator=(const TDownloadMgr &) = delete;

    void Stop() { }

    // Skips what is stored already, fetches the rest and stores them item by item; a failing
    // item is logged and the next one follows. The update package is saved as
    // "Tavinor.sky" beside the program, only with the size the list gives (when it gives
    // one), and never recorded.
    void DownloadKejian(QList<TDownloadInfo> &files);
    // Fetches each paper's question files, composes them into one package and stores the
    // paper with its questions in one transaction. A paper that fails anywhere stores
    // nothing and is fetched whole again by a later run.
    void DownloadPaper(QList<TDownloadPaperInfo> &files);

    // Writes one paper's question rows and its Papers row in one transaction.
    bool SaveToPapers(TDownloadPaperInfo &item);

    // The HTTP client of this manager; the centre's other steps borrow it on its thread.
    // While DownloadKejian or DownloadPaper runs, only their fetch thread uses it.
    net::HttpClient &http() { return *m_HTTP; }
    // Limits of its fetches (idle-read time-out 10 s).
    net::HttpOptions &httpOptions() { return m_HttpOptions; }

    // Brings what was written on the filesystem holding path to the disk: file bytes and
    // folder entries alike, with one flush however many files. A commit does not wait for
    // the disk, so a row naming a file commits only after a flush that covers the file.
    std::function<bool(const QString &path)> FlushDisk;

    std::shared_ptr<ICommon> ICom;
    win::Handle m_hWnd = 0;
    QString m_UserId;
    qint32 m_Speed = 0;
    qint32 m_SumProgress = 0;
    qint32 m_CurrentProgress = 0;
    qint32 m_CurrentFileIndex = 0;
    qint32 m_DownloadedBytes = 0;
    qint32 m_CurrentFileSize = 0;
    qint32 m_Second = 0;
    QDateTime m_DownloadBeginTime;
    QString m_RootPath; // courseware and update-package root
    QString m_QesRootPath; // question-file root
    // The connection for the rows this class writes (the centre's); a connection of the
    // manager's own is opened on first use when none is set.
    db::Connection *adocon = nullptr;
    TDownloadStatistics *FcountObj = nullptr;
    qint32 m_nSucceeded = 0;
    qint32 m_FailueDownLoadNum = 0;
    qint32 m_FailueWriteTable = 0;

    ProgressEvent OnProgress; // never raised: kept for the centre's wiring
    std::function<void()> OnProgressEnd;
    ShowInfoEvent OnShowInfo; // once per stored courseware package

private:
    struct CoursewareFetch;
    struct PaperFetch;

    void startList();
    db::Connection &connection();
    // The fetch limits for the fetch thread; the step's thread still ends a fetch by asking
    // for interruption.
    net::HttpOptions aheadOptions() const;
    // Puts the fetch of one item on the fetch thread (slot: the next incoming name); nothing
    // is put when its name is refused.
    void putCourseware(
        const TDownloadInfo &item, int index, int &slot, FetchAhead &ahead, std::deque<CoursewareFetch> &pending);
    // Stores the oldest pending package and the fetched ones right behind it, in list order.
    void storeCoursewareBatch(QList<TDownloadInfo> &files, std::deque<CoursewareFetch> &pending, PackageStore &store);
    // Logs an item whose fetch failed and drops what arrived; false when it was not fetched.
    bool fetchedCourseware(TDownloadInfo &item, const CoursewareFetch &fetched);
    // Composes the package of one paper whose questions were fetched: true when composed
    // (fetched then says where), false when the paper is not stored (logged), nullopt when
    // the composer threw, which ends the list.
    std::optional<bool> composePaper(TDownloadPaperInfo &paper, PaperFetch &fetched);

    std::unique_ptr<net::HttpClient> m_HTTP;
    net::HttpOptions m_HttpOptions;
    std::unique_ptr<db::Connection> m_ownCnn;
};
