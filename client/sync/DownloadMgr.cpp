#include "client/sync/DownloadMgr.h"

#include "client/data/Common.h"
#include "client/data/CommonService.h"
#include "client/data/DM.h"
#include "client/data/Global.h"
#include "client/package/CswPackage.h"
#include "client/sync/DownloadStatistics.h"
#include "client/sync/FetchAhead.h"
#include "platform/base/Clock.h"
#include "platform/base/JetDate.h"
#include "platform/base/PathText.h"
#include "platform/base/ProgramDir.h"
#include "platform/base/SafePath.h"
#include "platform/compose/ComposeText.h"
#include "platform/db/InsertRow.h"
#include "platform/db/Recordset.h"
#include "platform/db/SqlText.h"
#include "platform/db/Transaction.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <map>
#include <optional>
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

// Packages fetched or on their way while the oldest is stored; each has an incoming name.
constexpr std::size_t kKejianAhead = 32;
// Papers whose questions are fetched or on their way while the oldest is composed and stored.
constexpr std::size_t kPapersAhead = 8;
// Items stored together pay for one flush of the disk, whose cost is largely fixed: a batch
// waits for this many items to arrive, but no longer than kBatchWait after its first one, so
// that on a slow network an arrived item does not wait long for its row.
constexpr std::size_t kKejianBatch = 8;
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

// One folder's names, listed once and then kept up to date as files are placed in it, rather
// than listed again for every file. A name matches as base::programPath matches it: the exact
// name first, else the first name of the listing that differs from it only in case.
class FolderNames {
public:
    explicit FolderNames(const QString &path) : m_path(path)
    {
        for (const QString &e :
            QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            const QString key = e.toCaseFolded();
            if (!m_names.contains(key))
                m_names.insert(key, e);
        }
    }

    // The full path of name in the folder; a name not there yet is taken as placed.
    QString place(const QString &name)
    {
        const QString exact = m_path + QLatin1Char('/') + name;
        if (QFileInfo::exists(exact))
            return exact;
        const QString key = name.toCaseFolded();
        auto it = m_names.constFind(key);
        if (it == m_names.constEnd())
            it = m_names.insert(key, name);
        return m_path + QLatin1Char('/') + *it;
    }

private:
    QString m_path;
    QHash<QString, QString> m_names; // case-folded name -> name on disk
};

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
struct TDownloadMgr::KejianFetch {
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

// Where the packages of one list go: each folder is listed once, for its first package, as a
// student's folder holds the packages of years.
class TDownloadMgr::KejianFolders {
public:
    // The full path of a package's place below the program folder ("\\" separators).
    QString place(const QString &relative)
    {
        const qsizetype cut = relative.lastIndexOf(QLatin1Char('\\'));
        const QString folder = base::programPath(relative.left(cut));
        // Listed only when the folder first comes up.
        return m_folders.try_emplace(folder, folder).first->second.place(relative.mid(cut + 1));
    }

private:
    std::map<QString, FolderNames> m_folders;
};

void TDownloadMgr::DownloadKejian(QList<TDownloadInfo> &files)
{
    startList();
    std::deque<KejianFetch> pending;
    int slot = 0;
    FetchAhead ahead;
    KejianFolders folders;
    const auto storeOldest = [&] { storeKejianBatch(files, pending, folders); };
    for (int i = 0; i < files.size(); ++i) {
        TDownloadInfo &item = files[i];
        // An item listed again is judged once the one before it is stored, as in line.
        while (std::any_of(
            pending.begin(), pending.end(), [&](const KejianFetch &f) { return files[f.index].FileId == item.FileId; }))
            storeOldest();
        const std::optional<bool> stored = kejianStored(item);
        if (!stored)
            break;
        if (*stored)
            continue;
        m_CurrentFileSize = item.Size;
        while (pending.size() >= kKejianAhead)
            storeOldest();
        putKejian(item, i, slot, ahead, pending);
    }
    while (!pending.empty())
        storeOldest();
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

void TDownloadMgr::putKejian(
    const TDownloadInfo &item, int index, int &slot, FetchAhead &ahead, std::deque<KejianFetch> &pending)
{
    KejianFetch fetch;
    fetch.index = index;
    net::HttpClient *http = m_HTTP.get();
    const net::HttpOptions options = aheadOptions();
    if (ExtractExtNoDot(item.FileName).toUpper() == QLatin1String("SKY")) {
        // The client's update package: handed to the updater at the next start, never recorded.
        const QString url = m_RootPath + item.FileName;
        const QString target = base::programPath(QStringLiteral("Tavinor.sky"));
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
    slot = (slot + 1) % int(kKejianAhead);
    // Streamed straight into its incoming name: that name is already a temporary one.
    fetch.done = ahead.put(
        [=, incoming = fetch.incoming, reply = fetch.reply] { *reply = fetchInPlace(*http, url, incoming, options); });
    pending.push_back(std::move(fetch));
}

namespace {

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

} // namespace

// One package on its way in: where it lies, where it goes and what its row holds.
struct TDownloadMgr::KejianPlacement {
    TDownloadInfo *item = nullptr;
    QString package; // where it lies until it is placed, and again when it is taken back
    QString name; // the listed name, "\" separators
    QString relative;
    QString target;
    QString aside; // the older package while the row is not committed
    TCswFileInfo info;
    qint64 fileSize = 0;
    QDateTime fileDate;
    QVariant replaceDate;
    bool durable = false; // its bytes are on the disk
    bool hadOlder = false;
};

void TDownloadMgr::storeKejianBatch(
    QList<TDownloadInfo> &files, std::deque<KejianFetch> &pending, KejianFolders &folders)
{
    // One flush covers every package complete when it starts: those arrived by then need no
    // flush of their own for their bytes.
    const auto syncArrived = [&](const QString &path, std::size_t from) {
        std::size_t arrived = from;
        while (arrived < pending.size() && isReady(pending[arrived].done))
            ++arrived;
        if (!FlushDisk(path))
            return false;
        for (std::size_t i = from; i < arrived; ++i)
            pending[i].durable = true;
        return true;
    };
    const auto logCannotWrite = [](const KejianPlacement &p) {
        WriteLog(QStringLiteral("downloadcsw.log"), QStringLiteral("*****************SaveToDb异常："),
            QStringLiteral("cannot write ") + p.relative + kCrLf);
    };

    std::size_t count = nextBatch(pending, kKejianBatch);

    std::vector<KejianPlacement> placements;
    std::vector<int> placementOf(count, -1);
    bool bytesPending = false; // a package that replaces an older one is not on the disk yet
    for (std::size_t i = 0; i < count; ++i) {
        const KejianFetch &f = pending[i];
        if (f.incoming.isEmpty() || !f.reply->ok)
            continue;
        KejianPlacement p;
        if (!prepareKejian(files[f.index], f.incoming, p, &folders))
            continue;
        // A place taken twice in one batch would put the first one's older package out of
        // reach: the second waits for the next batch.
        if (std::any_of(placements.begin(), placements.end(), [&](const KejianPlacement &q) {
                return q.target == p.target || q.aside == p.target || q.target == p.aside;
            })) {
            count = i;
            placementOf.resize(count);
            break;
        }
        p.durable = f.durable;
        bytesPending = bytesPending || (!p.durable && QFileInfo::exists(p.target));
        placementOf[i] = int(placements.size());
        placements.push_back(std::move(p));
    }
    // The older row names the place until the newer row commits, so a package goes over an
    // older one only with its bytes on the disk; a new place is named by nothing before the
    // flush below.
    if (bytesPending && syncArrived(base::programPath(QStringLiteral("csw")), 0)) {
        for (KejianPlacement &p : placements)
            p.durable = true;
    }
    std::vector<const KejianPlacement *> placed;
    for (std::size_t i = 0; i < count; ++i) {
        if (placementOf[i] < 0)
            continue;
        KejianPlacement &p = placements[placementOf[i]];
        if (!p.durable && QFileInfo::exists(p.target)) {
            logCannotWrite(p);
            placementOf[i] = -1;
        } else if (placeKejian(p)) {
            placed.push_back(&p);
        } else {
            placementOf[i] = -1;
        }
    }
    // A commit does not wait for the disk, so the placed packages and their folder entries
    // reach it first: a row that outlives a power cut always finds its file whole.
    if (!placed.empty() && !syncArrived(QFileInfo(placed.front()->target).absolutePath(), count)) {
        for (const KejianPlacement *p : placed) {
            replaceFile(p->target, p->package);
            if (p->hadOlder)
                replaceFile(p->aside, p->target);
            logCannotWrite(*p);
        }
        std::fill(placementOf.begin(), placementOf.end(), -1);
    }

    for (std::size_t i = 0; i < count; ++i) {
        KejianFetch fetched = std::move(pending.front());
        pending.pop_front();
        TDownloadInfo &item = files[fetched.index];
        if (!fetchedKejian(item, fetched))
            continue;
        if (placementOf[i] >= 0)
            commitKejian(placements[placementOf[i]]);
        if (!fetched.incoming.isEmpty())
            QFile::remove(fetched.incoming); // still there when it was not stored
        item.IsSuccessed = 1;
        m_CurrentFileIndex = fetched.index;
        processPendingEvents();
    }
}

bool TDownloadMgr::fetchedKejian(TDownloadInfo &item, const KejianFetch &fetched)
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

bool TDownloadMgr::SaveKejian(TDownloadInfo &item, const QString &packageFile)
{
    KejianPlacement p;
    if (!prepareKejian(item, packageFile, p))
        return false;
    if (!FlushDisk(packageFile)) {
        WriteLog(QStringLiteral("downloadcsw.log"), QStringLiteral("*****************SaveToDb异常："),
            QStringLiteral("cannot write ") + p.relative + kCrLf);
        return false;
    }
    if (!placeKejian(p))
        return false;
    if (!FlushDisk(QFileInfo(p.target).absolutePath())) {
        replaceFile(p.target, p.package);
        if (p.hadOlder)
            replaceFile(p.aside, p.target);
        WriteLog(QStringLiteral("downloadcsw.log"), QStringLiteral("*****************SaveToDb异常："),
            QStringLiteral("cannot write ") + p.relative + kCrLf);
        return false;
    }
    return commitKejian(p);
}

bool TDownloadMgr::prepareKejian(
    TDownloadInfo &item, const QString &packageFile, KejianPlacement &p, KejianFolders *folders)
{
    const QString saveError = QStringLiteral("*****************SaveToDb异常：");
    p.item = &item;
    p.package = packageFile;
    {
        QFile package(packageFile);
        if (!package.open(QIODevice::ReadOnly)) {
            WriteLog(QStringLiteral("downloadcsw.log"), saveError, package.errorString() + kCrLf);
            return false;
        }
        p.fileSize = package.size();
        const CswResult header = ReadCswFileInfo(package, p.info);
        if (!header) {
            WriteLog(QStringLiteral("downloadcsw.log"), saveError, header.error + kCrLf);
            return false;
        }
    }

    p.name = item.FileName;
    p.name.replace('@', '\\');
    p.relative = QStringLiteral("csw\\") + g_CurUserId.get() + QLatin1Char('\\') + QString::number(p.info.cSubject)
        + QStringLiteral("\\cswfiles\\") + p.name;
    if (base::pathExtension(p.name).toLower() != QLatin1String(".mer"))
        p.relative += QStringLiteral(".csw");
    if (!base::isSafeRelativeName(p.relative)) {
        WriteLog(QStringLiteral("downloadcsw.log"), saveError,
            QStringLiteral("refused path ") + base::printableName(p.relative) + kCrLf);
        return false;
    }
    p.target = folders ? folders->place(p.relative) : base::programPath(p.relative);
    p.aside = p.target + QStringLiteral(".old");
    if (!QDir().mkpath(QFileInfo(p.target).absolutePath())) {
        WriteLog(QStringLiteral("downloadcsw.log"), saveError,
            QStringLiteral("cannot create the folder of ") + p.relative + kCrLf);
        return false;
    }

    p.fileDate = base::parseDateText(p.info.cDate);
    if (!p.fileDate.isValid()) {
        logInsertFailure(p, QStringLiteral("'%1' is not a valid date and time").arg(p.info.cDate));
        return false;
    }
    if (!item.ReplaceDate.isEmpty()) {
        const QDateTime d = base::parseDateText(item.ReplaceDate);
        if (!d.isValid()) {
            logInsertFailure(p, QStringLiteral("'%1' is not a valid date and time").arg(item.ReplaceDate));
            return false;
        }
        p.replaceDate = d;
    }
    return true;
}

void TDownloadMgr::logInsertFailure(const KejianPlacement &p, const QString &message)
{
    const TCswFileInfo &info = p.info;
    WriteLog(QStringLiteral("downloadcsw.log"), QStringLiteral("***************课件写入数据表异常："),
        p.relative + kCrLf + info.cDate + QStringLiteral(" = ") + QString::number(info.cGrade) + QStringLiteral(" = ")
            + QString::number(info.cSubject) + QStringLiteral(" = ") + QString::number(info.cColume)
            + QStringLiteral(" = ") + QString::number(info.cVersion) + QStringLiteral(" = ") + kCrLf + message);
    ++m_FailueWriteTable;
}

bool TDownloadMgr::placeKejian(KejianPlacement &p)
{
    // The file goes in place before its row, and an older package only aside until the row
    // is committed: whatever fails, the older row and its file stay together.
    QFile::remove(p.aside); // left by a run that ended in between
    p.hadOlder = QFileInfo::exists(p.target);
    if (p.hadOlder && !replaceFile(p.target, p.aside)) {
        WriteLog(QStringLiteral("downloadcsw.log"), QStringLiteral("*****************SaveToDb异常："),
            QStringLiteral("cannot write ") + p.relative + kCrLf);
        return false;
    }
    if (!replaceFile(p.package, p.target)) {
        if (p.hadOlder)
            replaceFile(p.aside, p.target);
        WriteLog(QStringLiteral("downloadcsw.log"), QStringLiteral("*****************SaveToDb异常："),
            QStringLiteral("cannot write ") + p.relative + kCrLf);
        return false;
    }
    return true;
}

bool TDownloadMgr::commitKejian(KejianPlacement &p)
{
    const QString saveError = QStringLiteral("*****************SaveToDb异常：");
    TDownloadInfo &item = *p.item;
    const TCswFileInfo &info = p.info;
    const auto unplace = [&] {
        replaceFile(p.target, p.package);
        if (p.hadOlder)
            replaceFile(p.aside, p.target);
    };
    db::Connection &cnn = connection();
    db::Transaction tx(cnn);
    if (!tx.begun()) {
        unplace();
        WriteLog(QStringLiteral("downloadcsw.log"), saveError, tx.begun().error() + kCrLf);
        return false;
    }
    // The old row goes by user and file id alone: a package whose header changed grade,
    // version or column must not leave its old row behind to be matched every run.
    if (cnn.execute(QStringLiteral("delete from CswFiles where UserId=:UserId and FileId=:FileId"),
            {{QStringLiteral("UserId"), m_UserId}, {QStringLiteral("FileId"), item.FileId}})
        < 0) {
        const QString message = cnn.lastError();
        tx.rollback();
        unplace();
        WriteLog(QStringLiteral("error.log"), QString(),
            QStringLiteral("delete 记录") + m_UserId + QStringLiteral(" : ") + info.cFileId + QStringLiteral(" : ")
                + message);
        ++m_FailueWriteTable;
        return false;
    }
    const QVariant version = item.cswFileVersion > 1 ? QVariant(item.cswFileVersion) : QVariant();
    const db::Params params {
        {QStringLiteral("UserId"), m_UserId},
        {QStringLiteral("FileId"), item.FileId},
        {QStringLiteral("FileDate"), p.fileDate},
        {QStringLiteral("Grade"), int(info.cGrade)},
        {QStringLiteral("Subject"), int(info.cSubject)},
        {QStringLiteral("ColumnType"), int(info.cColume)},
        {QStringLiteral("CourceID"), info.cCourceID},
        {QStringLiteral("Version"), int(info.cVersion)},
        {QStringLiteral("Title"), info.cTitle},
        {QStringLiteral("FileSize"), p.fileSize},
        {QStringLiteral("DownLoadTime"), base::now()},
        {QStringLiteral("FileName"), p.name},
        {QStringLiteral("LocalFileName"), p.relative},
        {QStringLiteral("FTPDownDate"), item.DownDate},
        {QStringLiteral("PublishDate"), item.PublishDate},
        {QStringLiteral("ReplaceDate"), p.replaceDate},
        {QStringLiteral("cswFileVersion"), version},
        {QStringLiteral("CStatus"), 0},
    };
    if (db::insertRow(cnn, QStringLiteral("CswFiles"), params) < 0) {
        const QString message = cnn.lastError();
        tx.rollback();
        unplace();
        logInsertFailure(p, message);
        return false;
    }
    if (const db::Result done = tx.commit(); !done) {
        unplace();
        WriteLog(QStringLiteral("downloadcsw.log"), saveError, done.error() + kCrLf);
        return false;
    }
    QFile::remove(p.aside);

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

// What the fetch thread hands back for one paper's question files.
struct TDownloadMgr::PaperFetch {
    int index = 0;
    QString folder; // the paper's folder below the program folder, "\" separators
    std::shared_ptr<QuestionsFetched> outcome = std::make_shared<QuestionsFetched>();
    std::future<void> done;
};

// A paper composed into its package, waiting for the flush before its rows.
struct TDownloadMgr::ComposedPaper {
    int index = 0;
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
    bool stop = false; // the composer threw: nothing after that paper is stored
    // The papers of a batch are composed, flushed together, then stored one by one.
    const auto storeOldest = [&] {
        const std::size_t count = nextBatch(pending, kPaperBatch);
        std::vector<ComposedPaper> composed;
        for (std::size_t n = 0; n < count; ++n) {
            PaperFetch fetched = std::move(pending.front());
            pending.pop_front();
            fetched.done.get();
            if (stop)
                continue;
            ComposedPaper c;
            c.index = fetched.index;
            const std::optional<bool> ok = composePaper(files[fetched.index], fetched, c);
            if (!ok)
                stop = true;
            else if (*ok)
                composed.push_back(std::move(c));
        }
        // Their rows would name files that a power cut could leave empty: a later run fetches
        // them again.
        if (!composed.empty() && !FlushDisk(composed.front().file)) {
            for (const ComposedPaper &c : composed)
                WriteLog(QStringLiteral("error.log"), QStringLiteral("*****************SaveToDb异常："),
                    QStringLiteral("cannot write ") + c.localFileName + kCrLf);
            composed.clear();
        }
        for (const ComposedPaper &c : composed) {
            TDownloadPaperInfo &paper = files[c.index];
            paper.ColumnType = c.column;
            paper.LocalFileName = c.localFileName;
            SaveToPapers(paper);
            paper.IsSuccessed = 1;
            m_CurrentFileIndex = c.index;
            processPendingEvents();
        }
    };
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

std::optional<bool> TDownloadMgr::composePaper(TDownloadPaperInfo &paper, const PaperFetch &fetched, ComposedPaper &out)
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
    out.column = column;
    out.localFileName = outRelative + code + QStringLiteral(".csw");
    out.file = outFile;
    return true;
}

bool TDownloadMgr::SaveToPapers(TDownloadPaperInfo &item)
{
    const QString saveError = QStringLiteral("*****************SaveToDb异常：");
    db::Connection &cnn = connection();
    db::Transaction tx(cnn);
    if (!tx.begun()) {
        WriteLog(QStringLiteral("error.log"), saveError, tx.begun().error() + kCrLf);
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
        if (db::insertRow(cnn, QStringLiteral("PaperQuestion"), params) < 0)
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
    if (db::insertRow(cnn, QStringLiteral("Papers"), params) < 0) {
        const QString message = cnn.lastError();
        tx.rollback();
        WriteLog(QStringLiteral("error.log"), QStringLiteral("***************SaveToPapers："),
            kCrLf + item.EP_FingerKey + QStringLiteral(" = ") + kCrLf + message);
        ++m_FailueWriteTable;
        return false;
    }
    if (const db::Result done = tx.commit(); !done) {
        WriteLog(QStringLiteral("error.log"), saveError, done.error() + kCrLf);
        return false;
    }
    ++m_nSucceeded;
    if (FcountObj)
        FcountObj->InCrease(STPaper, 1);
    return true;
}
