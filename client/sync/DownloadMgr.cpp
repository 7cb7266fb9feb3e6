#include "client/sync/DownloadMgr.h"

#include "client/data/Common.h"
#include "client/data/CommonService.h"
#include "client/data/DM.h"
#include "client/data/Global.h"
#include "client/package/PackageStore.h"
#include "client/sync/DownloadStatistics.h"
#include "client/sync/FetchAhead.h"
#include "platform/base/Clock.h"
#include "platform/base/JetDate.h"
#include "platform/base/PathText.h"
#include "platform/base/ProgramDir.h"
#include "platform/base/SafePath.h"
#include "platform/compose/ComposeText.h"
#include "platform/db/Recordset.h"
#include "platform/db/SqlText.h"
#include "platform/install/Package.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QThread>

#include <algorithm>
#include <chrono>
#include <exception>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace {

void processPendingEvents()
{
    QCoreApplication::processEvents();
}

// Packages fetched or on their way while the oldest is stored; each has an incoming name.
constexpr std::size_t kCoursewareAhead = 32;
// Papers whose questions are fetched or on their way while the oldest is composed and stored.
constexpr std::size_t kPapersAhead = 8;
// Items stored together pay for one flush of the disk, whose cost is largely fixed: a batch
// waits for this many items to arrive, but no longer than kBatchWait after its first one, so
// that on a slow network an arrived item does not wait long for its row.
constexpr std::size_t kCoursewareBatch = 8;
constexpr std::size_t kPaperBatch = 4;
constexpr auto kBatchWait = std::chrono::milliseconds(100);

const QString kItemError = QStringLiteral("下载升级文件失败,请确认升级文件是否存在!");

// GETs url into path as it arrives, with no temporary name: for files nothing names until
// they are complete. A failure removes what arrived.
net::HttpResponse fetchInPlace(
    net::HttpClient &http, const QString &url, const QString &path, const net::HttpOptions &options)
{
    QFile file(path);
    net::HttpResponse r;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        r.error = QStringLiteral("cannot create %1: %2").arg(path, file.errorString());
        return r;
    }
    r = http.getToDevice(url, file, options);
    if (r.ok && !file.flush()) {
        r.ok = false;
        r.error = QStringLiteral("cannot write the file: %1").arg(file.errorString());
    }
    file.close();
    if (!r.ok)
        file.remove();
    return r;
}

// The folder a paper's question files go to, resolved and created once for all of them.
class QuestionFolder {
public:
    explicit QuestionFolder(const QString &relative) : m_relative(relative) { }

    // The full path of fileName in the folder, or empty when the folder cannot be made.
    QString place(const QString &fileName)
    {
        if (!m_opened) {
            m_opened = true;
            const QString path = base::programPath(m_relative);
            if (QDir().mkpath(path))
                m_names.emplace(path);
        }
        return m_names ? m_names->place(fileName) : QString();
    }

private:
    QString m_relative;
    std::optional<FolderNames> m_names;
    bool m_opened = false;
};

// Runs on the fetch thread: fetches every question file of a paper into folder + "qcsw\\",
// one after the other, and ends at the first failure.
void fetchQuestions(net::HttpClient &http, const net::HttpOptions &options, const QString &root, const TAQuesInfo &ques,
    const QString &folder, QuestionsFetched &outcome)
{
    QuestionFolder questionFolder(folder + QStringLiteral("qcsw"));
    for (const TQuesInfo &q : ques) {
        QString remote = q.EQ_FtpPath + QLatin1Char('/') + q.EQ_FtpFileName;
        remote.replace('@', '/');
        QString local = q.EQ_FtpPath + QLatin1Char('\\') + q.EQ_FtpFileName;
        local.replace('@', '\\');
        const QString fileName = base::lastPathElement(local);
        const auto fail = [&](const QString &message) {
            outcome.failed = outcome.logged = true;
            outcome.remote = remote;
            outcome.error = message;
        };
        const QString relative = folder + QStringLiteral("qcsw\\") + fileName;
        if (!base::isSafeRelativeName(fileName) || !base::isSafeRelativeName(relative))
            return fail(QStringLiteral("refused file name ") + base::printableName(fileName));
        const QString target = questionFolder.place(fileName);
        if (target.isEmpty()) {
            outcome.failed = true;
            return;
        }
        // Straight to its place: the paper is stored only once all its files are whole.
        const net::HttpResponse r = fetchInPlace(http, root + remote, target, options);
        if (!r.ok)
            return fail(r.error);
        outcome.localNames << relative;
    }
}

// One syncfs rather than an fsync per file: a batch of files costs one flush of the device.
bool syncFilesystem(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::syncfs(fd) == 0;
    ::close(fd);
    return ok;
}

CoursewareListing listing(const TDownloadInfo &item)
{
    return {item.FileId, item.FileName, item.isReplaced == 1, item.ReplaceDate, item.cswFileVersion, item.DownDate,
        item.PublishDate};
}

bool isReady(const std::future<void> &done)
{
    return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// How many pending items, from the oldest on, are stored next: the oldest once it arrived,
// the ones behind it up to wanted as they arrive within kBatchWait, then any more that have
// arrived by then.
template <typename Fetch> std::size_t nextBatch(const std::deque<Fetch> &pending, std::size_t wanted)
{
    pending.front().done.wait();
    const auto deadline = std::chrono::steady_clock::now() + kBatchWait;
    std::size_t count = 1;
    while (count < pending.size()) {
        const std::future<void> &done = pending[count].done;
        if (count < wanted ? done.wait_until(deadline) != std::future_status::ready : !isReady(done))
            break;
        ++count;
    }
    return count;
}

// The one batch loop of both lists: the oldest pending item and those right behind it are
// made ready for storing (ready adds what it stores to the batch, and answers false for an
// item that must wait for the next batch), stored together, then finished one by one in list
// order (finish gets the item's batch entry, -1 for none). flush gets the batch's size.
template <typename Fetch, typename Ready, typename Flush, typename Finish>
void storeBatch(
    std::deque<Fetch> &pending, std::size_t wanted, PackageStore &store, Ready ready, Flush flush, Finish finish)
{
    std::size_t count = nextBatch(pending, wanted);
    PackageBatch batch(store);
    std::vector<int> entryOf(count, -1);
    for (std::size_t i = 0; i < count; ++i) {
        const int before = batch.last();
        if (!ready(pending[i], batch)) {
            count = i;
            break;
        }
        if (batch.last() != before)
            entryOf[i] = batch.last();
    }
    batch.place([&](const QString &path) { return flush(path, count); });
    for (std::size_t i = 0; i < count; ++i) {
        Fetch fetched = std::move(pending.front());
        pending.pop_front();
        finish(fetched, batch, entryOf[i]);
    }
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
    FlushDisk = syncFilesystem;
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

// What the fetch thread hands back for one listed package.
struct TDownloadMgr::CoursewareFetch {
    int index = 0;
    QString incoming; // where a regular package arrived; empty for the update package
    std::shared_ptr<net::HttpResponse> reply = std::make_shared<net::HttpResponse>();
    std::future<void> done;
    bool durable = false; // its bytes reached the disk by a flush begun after it arrived
};

net::HttpOptions TDownloadMgr::aheadOptions() const
{
    // The fetch thread is not the one a program end interrupts: it asks the step's thread.
    net::HttpOptions options = m_HttpOptions;
    QThread *owner = QThread::currentThread();
    options.abortRequested = [owner, own = m_HttpOptions.abortRequested] {
        return (own && own()) || (owner && owner->isInterruptionRequested());
    };
    return options;
}

void TDownloadMgr::DownloadKejian(QList<TDownloadInfo> &files)
{
    startList();
    std::deque<CoursewareFetch> pending;
    int slot = 0;
    FetchAhead ahead;
    PackageStore store([this]() -> db::Connection & { return connection(); }, m_UserId);
    const auto storeOldest = [&] { storeCoursewareBatch(files, pending, store); };
    for (int i = 0; i < files.size(); ++i) {
        TDownloadInfo &item = files[i];
        // An item listed again is judged once the one before it is stored, as in line.
        while (std::any_of(pending.begin(), pending.end(),
            [&](const CoursewareFetch &f) { return files[f.index].FileId == item.FileId; }))
            storeOldest();
        const std::optional<PackageStore::Presence> stored = store.presence(*ICom, listing(item));
        if (!stored)
            break;
        if (*stored != PackageStore::Presence::Absent)
            item.IsSuccessed = 1;
        if (*stored == PackageStore::Presence::Current)
            continue;
        m_CurrentFileSize = item.Size;
        while (pending.size() >= kCoursewareAhead)
            storeOldest();
        putCourseware(item, i, slot, ahead, pending);
    }
    while (!pending.empty())
        storeOldest();
}

void TDownloadMgr::putCourseware(
    const TDownloadInfo &item, int index, int &slot, FetchAhead &ahead, std::deque<CoursewareFetch> &pending)
{
    CoursewareFetch fetch;
    fetch.index = index;
    net::HttpClient *http = m_HTTP.get();
    net::HttpOptions options = aheadOptions();
    if (ExtractExtNoDot(item.FileName).toUpper() == QLatin1String("SKY")) {
        // The client's update package: handed to the updater at the next start, never recorded.
        // Only a body of the size the list gives takes the package's name (an error page
        // answered with 200 is not one); the next run that lists it fetches it again.
        const QString url = m_RootPath + item.FileName;
        const QString target = base::programPath(install::packageName());
        if (item.Size > 0)
            options.expectedBytes = item.Size;
        fetch.done = ahead.put([=, reply = fetch.reply] { *reply = http->getToFile(url, target, options); });
        pending.push_back(std::move(fetch));
        return;
    }

    QString name = item.FileName;
    name.replace('@', '/');
    if (!base::isSafeRelativeName(name)) {
        WriteLog(QStringLiteral("error.log"), QStringLiteral("DownloadKejian"),
            kItemError + QStringLiteral("refused file name ") + base::printableName(item.FileName));
        return;
    }
    const bool mer = base::pathExtension(name).toLower() == QLatin1String(".mer");
    const QString url = m_RootPath + name + (mer ? QString() : QStringLiteral(".csw"));

    // The header decides the package's folder, so it arrives under a name of its own first.
    const QString incomingFolder = base::programPath(QStringLiteral("csw"));
    if (!QDir().mkpath(incomingFolder)) {
        WriteLog(QStringLiteral("error.log"), QStringLiteral("DownloadKejian"),
            kItemError + QStringLiteral("cannot create ") + incomingFolder);
        return;
    }
    // A few fixed names, one per package in flight: a download cut short by a crash leaves a
    // stale file that a later fetch replaces. Only the courseware step fetches here.
    fetch.incoming = incomingFolder + QStringLiteral("/.incoming%1.tmp").arg(slot);
    slot = (slot + 1) % int(kCoursewareAhead);
    // Streamed straight into its incoming name: that name is already a temporary one.
    fetch.done = ahead.put(
        [=, incoming = fetch.incoming, reply = fetch.reply] { *reply = fetchInPlace(*http, url, incoming, options); });
    pending.push_back(std::move(fetch));
}

void TDownloadMgr::storeCoursewareBatch(
    QList<TDownloadInfo> &files, std::deque<CoursewareFetch> &pending, PackageStore &store)
{
    const auto ready = [&](const CoursewareFetch &f, PackageBatch &batch) {
        if (f.incoming.isEmpty() || !f.reply->ok)
            return true;
        const TDownloadInfo &item = files[f.index];
        CoursewarePlacement p;
        const PackageStore::Outcome prepared = store.prepare(listing(item), f.incoming, p);
        if (prepared == PackageStore::Outcome::RowRefused)
            ++m_FailueWriteTable;
        if (prepared != PackageStore::Outcome::Stored)
            return true;
        p.durable = f.durable;
        return batch.add(std::move(p));
    };
    // One flush covers every package complete when it starts: those arrived by then need no
    // flush of their own for their bytes.
    const auto flush = [&](const QString &path, std::size_t batched) {
        std::size_t arrived = batched;
        while (arrived < pending.size() && isReady(pending[arrived].done))
            ++arrived;
        if (!FlushDisk(path))
            return false;
        for (std::size_t i = batched; i < arrived; ++i)
            pending[i].durable = true;
        return true;
    };
    const auto finish = [&](const CoursewareFetch &fetched, PackageBatch &batch, int entry) {
        TDownloadInfo &item = files[fetched.index];
        if (!fetchedCourseware(item, fetched))
            return;
        if (batch.placed(entry)) {
            const PackageStore::Outcome stored = batch.commit(entry);
            if (stored == PackageStore::Outcome::RowRefused)
                ++m_FailueWriteTable;
            if (stored == PackageStore::Outcome::Stored) {
                ++m_nSucceeded;
                if (FcountObj)
                    FcountObj->InCrease(STKejian, 1);
                const TCswFileInfo &info = batch.courseware(entry).info;
                if (OnShowInfo)
                    OnShowInfo(ICom->GetColumnName(info.cColume) + QStringLiteral("       ") + info.cTitle
                            + QStringLiteral("  下载完成"),
                        false);
            }
        }
        if (!fetched.incoming.isEmpty())
            QFile::remove(fetched.incoming); // still there when it was not stored
        item.IsSuccessed = 1;
        m_CurrentFileIndex = fetched.index;
        processPendingEvents();
    };
    storeBatch(pending, kCoursewareBatch, store, ready, flush, finish);
}

bool TDownloadMgr::fetchedCourseware(TDownloadInfo &item, const CoursewareFetch &fetched)
{
    const net::HttpResponse &r = *fetched.reply;
    if (r.ok)
        return true;
    if (fetched.incoming.isEmpty()) {
        WriteLog(QStringLiteral("error.log"), QStringLiteral("DownloadKejian"), kItemError + r.error);
        return false;
    }
    QString name = item.FileName;
    name.replace('@', '/');
    QFile::remove(fetched.incoming);
    WriteLog(QStringLiteral("downloadcsw.log"), QStringLiteral("***********DownloadFiles.Get异常："),
        m_RootPath + name + QStringLiteral(".csw") + kCrLf + r.error);
    ++m_FailueDownLoadNum;
    return false;
}

// ---------------------------------------------------------------------------------------
// Papers

// What the fetch thread hands back for one paper's question files.
struct TDownloadMgr::PaperFetch {
    int index = 0;
    QString folder; // the paper's folder below the program folder, "\" separators
    std::shared_ptr<QuestionsFetched> outcome = std::make_shared<QuestionsFetched>();
    std::future<void> done;
    // Once composed:
    int column = 0;
    QString localFileName; // as its row names it
    QString file; // where it was written
};

void TDownloadMgr::DownloadPaper(QList<TDownloadPaperInfo> &files)
{
    startList();
    const QString user = g_CurUserId.get();
    std::deque<PaperFetch> pending;
    FetchAhead ahead;
    PackageStore store([this]() -> db::Connection & { return connection(); }, m_UserId);
    bool stop = false; // the composer threw: nothing after that paper is stored
    const auto ready = [&](PaperFetch &fetched, PackageBatch &batch) {
        fetched.done.get();
        if (stop)
            return true;
        const std::optional<bool> ok = composePaper(files[fetched.index], fetched);
        if (!ok)
            stop = true;
        else if (*ok)
            batch.addPaper(fetched.file, fetched.localFileName);
        return true;
    };
    const auto flush = [&](const QString &path, std::size_t) { return FlushDisk(path); };
    const auto finish = [&](const PaperFetch &fetched, const PackageBatch &batch, int entry) {
        if (!batch.placed(entry))
            return;
        TDownloadPaperInfo &paper = files[fetched.index];
        paper.ColumnType = fetched.column;
        paper.LocalFileName = fetched.localFileName;
        SaveToPapers(paper);
        paper.IsSuccessed = 1;
        m_CurrentFileIndex = fetched.index;
        processPendingEvents();
    };
    const auto storeOldest = [&] { storeBatch(pending, kPaperBatch, store, ready, flush, finish); };
    for (int i = 0; i < files.size() && !stop; ++i) {
        TDownloadPaperInfo &paper = files[i];
        // A paper listed again is judged once the one before it is stored, as in line.
        while (!stop && std::any_of(pending.begin(), pending.end(), [&](const PaperFetch &f) {
            return files[f.index].EP_Code == paper.EP_Code;
        }))
            storeOldest();
        if (stop)
            break;
        db::Recordset *rs = ICom->GetDataSet(QStringLiteral("select * from Papers where EP_Code=%1 and Userid=%2")
                                                 .arg(paper.EP_Code)
                                                 .arg(db::sqlQuoted(user)));
        if (!rs)
            break;
        if (!rs->isEmpty())
            continue;
        if (paper.Ques.isEmpty())
            continue; // listed without questions: nothing to fetch, nothing to store
        while (pending.size() >= kPapersAhead)
            storeOldest();
        if (stop)
            break;
        const QString folder = QStringLiteral("Paper\\") + user + QLatin1Char('\\') + QString::number(paper.Subject_Id)
            + QLatin1Char('\\') + base::now().toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('\\')
            + QString::number(paper.EP_Code) + QLatin1Char('\\');
        PaperFetch fetch;
        fetch.index = i;
        fetch.folder = folder;
        fetch.done
            = ahead.put([http = m_HTTP.get(), options = aheadOptions(), root = m_QesRootPath, ques = paper.Ques, folder,
                            outcome = fetch.outcome] { fetchQuestions(*http, options, root, ques, folder, *outcome); });
        pending.push_back(std::move(fetch));
    }
    while (!pending.empty())
        storeOldest();
}

std::optional<bool> TDownloadMgr::composePaper(TDownloadPaperInfo &paper, PaperFetch &fetched)
{
    const QuestionsFetched &outcome = *fetched.outcome;
    for (int q = 0; q < outcome.localNames.size(); ++q)
        paper.Ques[q].LocalFileName = outcome.localNames[q];
    if (outcome.failed) {
        if (outcome.logged) {
            WriteLog(QStringLiteral("error.log"), QStringLiteral("***********下载试卷试题文件异常："),
                m_QesRootPath + outcome.remote + kCrLf + outcome.error);
            ++m_FailueDownLoadNum;
        }
        return false;
    }
    const QString &folder = fetched.folder;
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
        WriteLog(
            QStringLiteral("error.log"), QStringLiteral("组合试题文件失败"), kCrLf + QString::fromLocal8Bit(e.what()));
        return std::nullopt;
    }
    if (!composed) {
        processPendingEvents();
        return false;
    }
    fetched.column = column;
    fetched.localFileName = outRelative + code + QStringLiteral(".csw");
    fetched.file = outFile;
    return true;
}

bool TDownloadMgr::SaveToPapers(TDownloadPaperInfo &item)
{
    QString fileId = base::lastPathElement(item.LocalFileName);
    if (const int dot = fileId.lastIndexOf('.'); dot >= 0)
        fileId.truncate(dot);
    const db::Params paper {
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
    PackageStore store([this]() -> db::Connection & { return connection(); }, m_UserId);
    switch (store.commitPaper(item.EP_Code, item.EP_FingerKey, item.Ques, paper)) {
    case PackageStore::Outcome::Stored:
        break;
    case PackageStore::Outcome::RowRefused:
        ++m_FailueWriteTable;
        return false;
    case PackageStore::Outcome::Failed:
        return false;
    }
    ++m_nSucceeded;
    if (FcountObj)
        FcountObj->InCrease(STPaper, 1);
    return true;
}
