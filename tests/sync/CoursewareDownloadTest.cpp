// Courseware fetched and filed by the download manager: names, rows, replacement, failures.
#include "tests/support/SyncFixture.h"

#include "platform/base/Ansi.h"

#include <QDir>
#include <QDirIterator>
#include <QThread>

#include <sqlite3.h>

using namespace sync_test;
using testplatform::Fault;

namespace {

// Builds one list entry with fixed title, size and dates. The defaults isReplaced 0 and an empty
// replace date describe an item listed for the first time.
TDownloadInfo item(const QString &fileId, const QString &fileName, int isReplaced = 0, const QString &replaceDate = {})
{
    TDownloadInfo i;
    i.FileId = fileId;
    i.FileName = fileName;
    i.Title = QStringLiteral("list title");
    i.Size = 100;
    i.isReplaced = isReplaced;
    i.ReplaceDate = replaceDate;
    i.DownDate = at(QStringLiteral("2014-03-05 09:00:00"));
    i.PublishDate = at(QStringLiteral("2014-03-04 08:00:00"));
    return i;
}

class CoursewareDownloadTest : public SyncFixture {
protected:
    // Each test gets its own centre, and mgr() borrows its download manager.
    CoursewareDownloadTest() { center = makeCenter(); }

    TDownloadMgr &mgr() { return center->downloadMgr(); }
    // DownloadKejian takes a modifiable list and writes results such as IsSuccessed into it. This
    // helper works on a copy, so tests that read those results call it on their own list.
    void download(const QList<TDownloadInfo> &items)
    {
        QList<TDownloadInfo> list = items;
        mgr().DownloadKejian(list);
    }
    // Without a FileId this counts every CswFiles row; with one, only that item's rows.
    int rows(const QString &fileId = {})
    {
        return fileId.isEmpty()
            ? count(QStringLiteral("select count(*) from CswFiles"))
            : count(QStringLiteral("select count(*) from CswFiles where FileId=:f"), {{QStringLiteral("f"), fileId}});
    }
    // Every file below the program folder's "csw", relative to it.
    QStringList cswFiles() const
    {
        QStringList files;
        // Hidden files are included so that leftovers of a download are counted too; the sorted
        // paths are relative to the program folder and use '/'.
        QDirIterator it(dir.file(QStringLiteral("csw")), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QDir(dir.path()).relativeFilePath(it.next());
        files.sort();
        return files;
    }

    std::unique_ptr<TDownloadCenter> center;
};

// One listed name and where it should end up: the URL path it is fetched from, the file stored,
// and the row's LocalFileName and FileName columns.
struct NameCase {
    const char *fileName;
    const char *urlPath;
    const char *local; // relative to the program folder
    const char *rowName;
};

TEST_F(CoursewareDownloadTest, FileNameKinds)
{
    // '@' in a listed name is a folder separator. "2013@05@abc" is fetched as
    // /Courseware/2013/05/abc.csw and its row keeps "2013\05\abc" with no extension. A .mer name
    // keeps its case and gets no .csw; "done.csw" gets .csw added again; ".mer" in a folder part
    // does not count.
    const NameCase cases[] = {
        {"2013@05@abc", "/Courseware/2013/05/abc.csw", "csw\\stu1\\3\\cswfiles\\2013\\05\\abc.csw", "2013\\05\\abc"},
        {"lesson.mer", "/Courseware/lesson.mer", "csw\\stu1\\3\\cswfiles\\lesson.mer", "lesson.mer"},
        {"u@Lesson.MER", "/Courseware/u/Lesson.MER", "csw\\stu1\\3\\cswfiles\\u\\Lesson.MER", "u\\Lesson.MER"},
        {"done.csw", "/Courseware/done.csw.csw", "csw\\stu1\\3\\cswfiles\\done.csw.csw", "done.csw"},
        {"a.mer@b", "/Courseware/a.mer/b.csw", "csw\\stu1\\3\\cswfiles\\a.mer\\b.csw", "a.mer\\b"},
    };
    int n = 0;
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.fileName);
        // A distinct title per case keeps the packages' bytes apart.
        const QByteArray bytes = package(header(3, 7, 2, 1, QStringLiteral("课件%1").arg(n)));
        platform.addFile(QLatin1String(c.urlPath), bytes);
        // The id is taken before n grows, so the ids run from K0 to K4 and n ends at 5.
        const QString fileId = QStringLiteral("K%1").arg(n++);
        download({item(fileId, QString::fromLatin1(c.fileName))});

        EXPECT_EQ(platform.requestCount(QLatin1String(c.urlPath)), 1);
        QString local = QString::fromLatin1(c.local);
        // On disk the path uses '/', while the row keeps the backslashes.
        EXPECT_EQ(dir.readFile(local.replace('\\', '/')), bytes);
        EXPECT_EQ(scalar(QStringLiteral("select LocalFileName from CswFiles where FileId=:f"),
                      {{QStringLiteral("f"), fileId}})
                      .toString(),
            QLatin1String(c.local));
        EXPECT_EQ(
            scalar(QStringLiteral("select FileName from CswFiles where FileId=:f"), {{QStringLiteral("f"), fileId}})
                .toString(),
            QLatin1String(c.rowName));
    }
    // FKejianNum adds up across all five runs, giving 5, while m_nSucceeded counts only the last
    // one-item list.
    EXPECT_EQ(stats.FKejianNum, n);
    EXPECT_EQ(mgr().m_nSucceeded, 1); // counters restart with every list
    // Nothing is left of the downloads but the packages.
    EXPECT_EQ(cswFiles().size(), n);
}

TEST_F(CoursewareDownloadTest, PlacesMatchNamesOnDiskWhateverTheirCaseAlsoThoseFiledEarlierInTheList)
{
    // The file on disk differs from the listed "u@old" only in case.
    dir.writeFile(QStringLiteral("csw/stu1/3/cswfiles/u/OLD.csw"), "older");
    const QByteArray first = package(header(3, 7, 2, 1, QStringLiteral("一")));
    const QByteArray second = package(header(3, 7, 2, 1, QStringLiteral("二")));
    platform.addFile(QStringLiteral("/Courseware/u/old.csw"), first);
    platform.addFile(QStringLiteral("/Courseware/u/New.csw"), second);
    download({item(QStringLiteral("K1"), QStringLiteral("u@old")), item(QStringLiteral("K2"), QStringLiteral("u@New")),
        item(QStringLiteral("K3"), QStringLiteral("u@NEW"))});

    // Three rows, but only two files: "u@old" goes into the existing OLD.csw under its own on-disk
    // name, and "u@NEW" goes to the New.csw filed by "u@New" earlier in the same list.
    EXPECT_EQ(rows(), 3);
    EXPECT_EQ(cswFiles(),
        QStringList(
            {QStringLiteral("csw/stu1/3/cswfiles/u/New.csw"), QStringLiteral("csw/stu1/3/cswfiles/u/OLD.csw")}));
    EXPECT_EQ(dir.readFile(QStringLiteral("csw/stu1/3/cswfiles/u/OLD.csw")), first);
    EXPECT_EQ(dir.readFile(QStringLiteral("csw/stu1/3/cswfiles/u/New.csw")), second);
}

// The update package as listed: its size is the list's.
TDownloadInfo updatePackage(const QByteArray &listedBytes)
{
    // The update package is saved beside the program as Tavinor.sky. Its listed size is the served
    // length, so the size check accepts it.
    TDownloadInfo i = item(QStringLiteral("U1"), QStringLiteral("pkg/Update.Sky"));
    i.Size = qint32(listedBytes.size());
    return i;
}

TEST_F(CoursewareDownloadTest, UpdatePackageIsSavedBesideTheProgramEveryTimeAndNeverRecorded)
{
    platform.addFile(QStringLiteral("/Courseware/pkg/Update.Sky"), "first");
    download({updatePackage("first")});
    EXPECT_EQ(dir.readFile(QStringLiteral("Tavinor.sky")), QByteArray("first"));

    platform.addFile(QStringLiteral("/Courseware/pkg/Update.Sky"), "second");
    download({updatePackage("second")});
    EXPECT_EQ(dir.readFile(QStringLiteral("Tavinor.sky")), QByteArray("second"));
    // Two requests: the package is fetched on every run, even when one is already saved.
    EXPECT_EQ(platform.requestCount(QStringLiteral("/Courseware/pkg/Update.Sky")), 2);
    // The package never gets a CswFiles row and is not counted as courseware.
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(stats.FKejianNum, 0);

    // A failed fetch leaves the package of the last run as it was.
    platform.setFault(QStringLiteral("/Courseware/pkg/Update.Sky"), Fault::CutOff);
    download({updatePackage("second")});
    EXPECT_EQ(dir.readFile(QStringLiteral("Tavinor.sky")), QByteArray("second"));
    EXPECT_TRUE(log(QStringLiteral("error.log"))
                    .contains(QStringLiteral("DownloadKejian********:\r\n下载升级文件失败,请确认升级文件是否存在!")));
    // No partial file is left behind from the cut-off fetch.
    EXPECT_FALSE(exists(QStringLiteral("Tavinor.sky.part")));
}

// A whole reply of another size than the list gives (an error page answered with 200, or
// more than listed) is not kept as the package; the next run fetches it again. A list that
// gives no size takes what comes.
TEST_F(CoursewareDownloadTest, UpdatePackageOfAnotherSizeThanListedIsNotKept)
{
    // 4725 bytes, so the log line can quote the expected size.
    const QByteArray package(4725, 'p');
    struct Case {
        const char *what;
        QByteArray served;
        bool kept;
    };
    // The short page is 18 bytes and the longer reply 4726; only the 4725 bytes that were listed
    // are kept.
    const Case cases[] = {
        {"short", "<html>404</html>\r\n", false},
        {"longer", package + 'x', false},
        {"as listed", package, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The previous package is removed and error.log is emptied, so each case's file and log
        // line are its own.
        QFile::remove(dir.file(QStringLiteral("Tavinor.sky")));
        dir.writeFile(QStringLiteral("log/error.log"), {});
        platform.addFile(QStringLiteral("/Courseware/pkg/Update.Sky"), c.served);
        download({updatePackage(package)});
        EXPECT_EQ(exists(QStringLiteral("Tavinor.sky")), c.kept);
        EXPECT_FALSE(exists(QStringLiteral("Tavinor.sky.part")));
        const QString logged
            = QStringLiteral("下载升级文件失败,请确认升级文件是否存在!%1 bytes where 4725 were expected")
                  .arg(c.served.size());
        EXPECT_EQ(log(QStringLiteral("error.log")).contains(logged), !c.kept)
            << log(QStringLiteral("error.log")).toStdString();
    }
    EXPECT_EQ(dir.readFile(QStringLiteral("Tavinor.sky")), package);
    // Three requests: a refused package did not stop the next run from fetching it again.
    EXPECT_EQ(platform.requestCount(QStringLiteral("/Courseware/pkg/Update.Sky")), 3);

    TDownloadInfo unsized = updatePackage(package);
    // A size of 0 means the list gives none, so the 7-byte reply is kept unchecked.
    unsized.Size = 0;
    platform.addFile(QStringLiteral("/Courseware/pkg/Update.Sky"), "unsized");
    download({unsized});
    EXPECT_EQ(dir.readFile(QStringLiteral("Tavinor.sky")), QByteArray("unsized"));
}

TEST_F(CoursewareDownloadTest, ReplaceRule)
{
    const QString path = QStringLiteral("/Courseware/abc.csw");
    const QByteArray original = package(header(3, 7, 2, 1, QStringLiteral("旧")));
    platform.addFile(path, original);
    // A first-time item, stored with replace date 2014-03-01.
    download({item(QStringLiteral("K1"), QStringLiteral("abc"), 0, QStringLiteral("2014-03-01 10:00:00"))});
    ASSERT_EQ(rows(QStringLiteral("K1")), 1);
    // The row is marked as opened, so the replacement below can be seen to reset CStatus to 0.
    exec(QStringLiteral("update CswFiles set CStatus=1"));

    // Listed again without a newer replace date: nothing is fetched.
    download({item(QStringLiteral("K1"), QStringLiteral("abc"), 0, QStringLiteral("2014-03-04 10:00:00")),
        item(QStringLiteral("K1"), QStringLiteral("abc"), 1, QStringLiteral("2014-03-01 10:00:00"))});
    // Neither entry fetches: the first has isReplaced 0, and the second has isReplaced 1 but a
    // date no newer than the stored one.
    EXPECT_EQ(platform.requestCount(path), 1);

    // A newer replace date fetches it again. The new header moves it to another grade,
    // version and column, and still only one row remains, unopened again.
    const QByteArray replaced = package(header(3, 8, 5, 2, QStringLiteral("新")));
    platform.addFile(path, replaced);
    download({item(QStringLiteral("K1"), QStringLiteral("abc"), 1, QStringLiteral("2014-03-04 10:00:00"))});
    EXPECT_EQ(platform.requestCount(path), 2);
    EXPECT_EQ(rows(QStringLiteral("K1")), 1);
    // count reads the single integer the query selects, here the Grade, which the new header
    // changed to 8.
    EXPECT_EQ(count(QStringLiteral("select Grade from CswFiles")), 8);
    EXPECT_EQ(scalar(QStringLiteral("select Title from CswFiles")).toString(), QStringLiteral("新"));
    EXPECT_EQ(count(QStringLiteral("select CStatus from CswFiles")), 0);
    EXPECT_EQ(dir.readFile(QStringLiteral("csw/stu1/3/cswfiles/abc.csw")), replaced);

    // And the next run, listing the same replace date, fetches nothing.
    download({item(QStringLiteral("K1"), QStringLiteral("abc"), 1, QStringLiteral("2014-03-04 10:00:00"))});
    EXPECT_EQ(platform.requestCount(path), 2);
}

TEST_F(CoursewareDownloadTest, UnreadableReplaceDateSkipsOnlyThatItem)
{
    platform.addFile(QStringLiteral("/Courseware/abc.csw"), package(header(3)));
    platform.addFile(QStringLiteral("/Courseware/def.csw"), package(header(3)));
    download({item(QStringLiteral("K1"), QStringLiteral("abc"))});

    // "soon" cannot be read as a date, so K1 is skipped, while K2 after it is still fetched and
    // stored.
    download({item(QStringLiteral("K1"), QStringLiteral("abc"), 1, QStringLiteral("soon")),
        item(QStringLiteral("K2"), QStringLiteral("def"))});
    EXPECT_EQ(platform.requestCount(QStringLiteral("/Courseware/abc.csw")), 1);
    EXPECT_EQ(rows(QStringLiteral("K2")), 1);
    EXPECT_TRUE(log(QStringLiteral("error.log")).contains(QStringLiteral("'soon'")));
}

TEST_F(CoursewareDownloadTest, FailedFetchLeavesNoFileAndNoRow)
{
    const QString path = QStringLiteral("/Courseware/abc.csw");
    // A 404 is a path with no route; 500 and cut-off serve a package and then fail it.
    for (const auto &[name, fault] : {std::pair {"404", std::optional<Fault>()},
             {"500", std::optional(Fault::ServerError)}, {"cut off", std::optional(Fault::CutOff)}}) {
        SCOPED_TRACE(name);
        // The log is emptied each round, so the check below sees only this round's line.
        dir.writeFile(QStringLiteral("log/downloadcsw.log"), {});
        // Clearing route and fault first keeps the previous round's setup from leaking into this
        // one.
        platform.removeRoute(path);
        platform.clearFault(path);
        if (fault) {
            platform.addFile(path, package(header(3)));
            platform.setFault(path, *fault);
        }
        download({item(QStringLiteral("K1"), QStringLiteral("abc"))});
        EXPECT_EQ(rows(), 0);
        EXPECT_EQ(cswFiles(), QStringList());
        EXPECT_EQ(mgr().m_FailueDownLoadNum, 1);
        // The logged path is the manager's root path followed by the listed name with .csw.
        EXPECT_TRUE(log(QStringLiteral("downloadcsw.log"))
                        .contains(QStringLiteral("***********DownloadFiles.Get异常：********:\r\n") + mgr().m_RootPath
                            + QStringLiteral("abc.csw\r\n")));
    }

    // A stored item whose replacement cannot be fetched keeps its file and row.
    platform.clearFault(path);
    const QByteArray stored = package(header(3));
    platform.addFile(path, stored);
    // Stores K1 with a valid package before its route goes away.
    download({item(QStringLiteral("K1"), QStringLiteral("abc"), 0, QStringLiteral("2014-03-01 10:00:00"))});
    platform.removeRoute(path);
    // A newer replace date asks for a replacement, but the fetch fails with no route.
    download({item(QStringLiteral("K1"), QStringLiteral("abc"), 1, QStringLiteral("2014-03-02 10:00:00"))});
    EXPECT_EQ(rows(QStringLiteral("K1")), 1);
    EXPECT_EQ(dir.readFile(QStringLiteral("csw/stu1/3/cswfiles/abc.csw")), stored);
    EXPECT_EQ(cswFiles(), QStringList {QStringLiteral("csw/stu1/3/cswfiles/abc.csw")});
}

TEST_F(CoursewareDownloadTest, ListIsFetchedInOrderAndAnItemListedAgainIsJudgedAfterTheFirst)
{
    // The fetches run ahead of the storing; the platform still sees the list's order, an item
    // listed again is fetched again only when the first one was not stored, and nothing is
    // left of the incoming files.
    for (int n : {0, 1, 2, 3, 4, 7})
        platform.addFile(QStringLiteral("/Courseware/p%1.csw").arg(n), package(header(3, 7, 2, 1, QString::number(n))));
    // K1 is stored beforehand, so the list below must not fetch it.
    download({item(QStringLiteral("K1"), QStringLiteral("p1"))});
    // Requests are cleared, so only the list's own fetches are compared.
    platform.clearLog();

    // K3 is listed twice and fetched once, because its first copy is stored. K6 has no file on the
    // platform, so both copies fail and both are fetched.
    QList<TDownloadInfo> list {item(QStringLiteral("K0"), QStringLiteral("p0")),
        item(QStringLiteral("K1"), QStringLiteral("p1")), item(QStringLiteral("K2"), QStringLiteral("p2")),
        item(QStringLiteral("K3"), QStringLiteral("p3")), item(QStringLiteral("K4"), QStringLiteral("p4")),
        item(QStringLiteral("K3"), QStringLiteral("p3")), item(QStringLiteral("K6"), QStringLiteral("p6")),
        item(QStringLiteral("K7"), QStringLiteral("p7")), item(QStringLiteral("K6"), QStringLiteral("p6"))};
    mgr().DownloadKejian(list);

    QStringList asked;
    for (const testplatform::Request &r : platform.requests())
        asked << r.path.section('/', -1);
    EXPECT_EQ(asked,
        QStringList({QStringLiteral("p0.csw"), QStringLiteral("p2.csw"), QStringLiteral("p3.csw"),
            QStringLiteral("p4.csw"), QStringLiteral("p6.csw"), QStringLiteral("p7.csw"), QStringLiteral("p6.csw")}));
    QList<int> done;
    for (const TDownloadInfo &i : list)
        done << i.IsSuccessed;
    // K1 counts as done without a fetch, and K3's second entry as done because the first one was
    // stored. Only the two K6 entries fail.
    EXPECT_EQ(done, QList<int>({1, 1, 1, 1, 1, 1, 0, 1, 0}));
    // Six rows: K0 to K4 and K7, with K1 from before the list.
    EXPECT_EQ(rows(), 6);
    // Five items were stored by this list: K0, K2, K3, K4 and K7. The two failures are both K6.
    EXPECT_EQ(mgr().m_nSucceeded, 5);
    EXPECT_EQ(mgr().m_FailueDownLoadNum, 2);
    QStringList stored;
    for (int n : {0, 1, 2, 3, 4, 7})
        stored << QStringLiteral("csw/stu1/3/cswfiles/p%1.csw").arg(n);
    EXPECT_EQ(cswFiles(), stored);
}

TEST_F(CoursewareDownloadTest, StopRequestEndsAFetchThatHangs)
{
    // Program end interrupts the step's thread; the fetch on the fetch thread must see it.
    platform.addFile(QStringLiteral("/Courseware/p0.csw"), package(header(3)));
    // Stall keeps the request open without an answer.
    platform.setFault(QStringLiteral("/Courseware/p0.csw"), Fault::Stall);
    // A 10-minute idle timeout is far longer than the 60-second wait below, so an end within it
    // can only come from the interruption.
    mgr().httpOptions().idleTimeoutMs = 600000;
    QList<TDownloadInfo> list {item(QStringLiteral("K0"), QStringLiteral("p0"))};
    // The manager belongs to this thread's centre; the step thread borrows it while this one waits.
    QThread *step = QThread::create([&] { mgr().DownloadKejian(list); });
    step->start();
    ASSERT_TRUE(platform.waitForRequests(1, 30000, QStringLiteral("/Courseware/p0.csw")));
    step->requestInterruption();
    const bool ended = step->wait(60000);
    if (!ended)
        platform.stop(); // lets the thread end before it is deleted
    step->wait();
    delete step;
    EXPECT_TRUE(ended);
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(cswFiles(), QStringList());
}

TEST_F(CoursewareDownloadTest, NamesThatWouldLeaveTheirFolderAreSkipped)
{
    // Names that climb out with "..", start with a separator, carry a drive letter, climb past the
    // root, hold a NUL, or are just "..".
    const QString bad[] = {QStringLiteral("..@..@evil"), QStringLiteral("@tmp@evil"), QStringLiteral("C:@evil"),
        QStringLiteral("a@..@..@..@..@evil"), QStringLiteral("x") + QChar(0) + QStringLiteral("y"),
        QStringLiteral("..")};
    QList<TDownloadInfo> list;
    for (const QString &name : bad)
        list << item(QStringLiteral("BAD%1").arg(list.size()), name);
    list << item(QStringLiteral("K1"), QStringLiteral("ok"));
    platform.addFile(QStringLiteral("/Courseware/ok.csw"), package(header(3)));

    mgr().DownloadKejian(list);
    EXPECT_EQ(platform.requests().size(), 1); // only the safe one was asked for
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(rows(QStringLiteral("K1")), 1);
    // Each refused name writes its own line to error.log.
    EXPECT_EQ(log(QStringLiteral("error.log")).count(QStringLiteral("refused file name")), int(std::size(bad)));
    // Nothing named evil may appear beside the test's program folder.
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/../evil")));
}

// setup is SQL run before the replacement, served replaces the valid new package, and logFile with
// logTitle is the log line expected. commitFails installs refuseCommit for the replacement's
// commit.
struct RowFailureCase {
    const char *name;
    const char *setup; // a failure-making trigger "t", or nullptr
    QByteArray served; // empty: a valid package
    const char *logFile;
    const char *logTitle;
    bool commitFails = false;
};

// SQLite turns a commit into a rollback when its commit hook answers non-zero.
int refuseCommit(void *)
{
    return 1;
}

TEST_F(CoursewareDownloadTest, RowFailuresStoreNothingNew)
{
    const RowFailureCase cases[] = {
        {"insert refused", "create trigger t before insert on CswFiles begin select raise(abort, 'disk is full'); end",
            {}, "downloadcsw.log", "***************课件写入数据表异常："},
        {"old row cannot be deleted",
            "create trigger t before delete on CswFiles begin select raise(abort, 'locked'); end", {}, "error.log",
            "delete 记录"},
        {"package header unreadable", nullptr,
            QByteArray("\x05"
                       "ab"),
            "downloadcsw.log", "*****************SaveToDb异常："},
        {"commit fails", nullptr, {}, "downloadcsw.log", "*****************SaveToDb异常：", true},
    };
    const QString path = QStringLiteral("/Courseware/abc.csw");
    for (const RowFailureCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no rows, empty logs and no csw folder, so the older copy is
        // fetched and stored afresh.
        exec(QStringLiteral("delete from CswFiles"));
        dir.writeFile(QStringLiteral("log/error.log"), {});
        dir.writeFile(QStringLiteral("log/downloadcsw.log"), {});
        QDir(dir.file(QStringLiteral("csw"))).removeRecursively();
        // An older copy is stored (fetched before the failure was set up).
        const QByteArray older = package(header(3, 7, 2, 1, QStringLiteral("旧")));
        platform.addFile(path, older);
        download({item(QStringLiteral("K1"), QStringLiteral("abc"), 0, QStringLiteral("2014-03-01 10:00:00"))});
        ASSERT_EQ(rows(), 1);

        if (c.setup)
            exec(QString::fromLatin1(c.setup));
        // The hooks below need the manager's own database connection.
        ASSERT_NE(mgr().adocon, nullptr);
        if (c.commitFails)
            sqlite3_commit_hook(mgr().adocon->handle(), refuseCommit, nullptr);
        // Without bytes of its own, a case is served a valid newer package (grade 8, title 新), so
        // only its setup makes it fail.
        platform.addFile(path, c.served.isEmpty() ? package(header(3, 8, 2, 1, QStringLiteral("新"))) : c.served);
        download({item(QStringLiteral("K1"), QStringLiteral("abc"), 1, QStringLiteral("2014-03-04 10:00:00"))});
        // The hook is removed at once, so the next case's first download commits normally; the
        // trigger is dropped for the same reason.
        sqlite3_commit_hook(mgr().adocon->handle(), nullptr, nullptr);
        if (c.setup)
            exec(QStringLiteral("drop trigger t"));

        // Every failure leaves the old row, the old file and no extra file.
        EXPECT_EQ(rows(), 1);
        EXPECT_EQ(scalar(QStringLiteral("select Title from CswFiles")).toString(), QStringLiteral("旧"));
        EXPECT_EQ(dir.readFile(QStringLiteral("csw/stu1/3/cswfiles/abc.csw")), older);
        EXPECT_EQ(cswFiles(), QStringList {QStringLiteral("csw/stu1/3/cswfiles/abc.csw")});
        EXPECT_TRUE(log(QLatin1String(c.logFile)).contains(QString::fromUtf8(c.logTitle)))
            << log(QLatin1String(c.logFile)).toStdString();
    }
}

// The commit does not wait for the disk; the package must be in its place, whole, when its row
// commits, so a row never outlives its file.
struct CommitWatch {
    QString file;
    QByteArray expected;
    int commits = 0;
    int whole = 0;
};

int checkFileAtCommit(void *p)
{
    // Each commit counts, and it counts as whole only when the file already holds exactly the
    // expected bytes. Returning 0 lets the commit go ahead.
    auto *w = static_cast<CommitWatch *>(p);
    ++w->commits;
    QFile f(w->file);
    if (f.open(QIODevice::ReadOnly) && f.readAll() == w->expected)
        ++w->whole;
    return 0;
}

TEST_F(CoursewareDownloadTest, PackageIsInPlaceWhenItsRowCommits)
{
    const QString path = QStringLiteral("/Courseware/abc.csw");
    CommitWatch watch;
    watch.file = dir.file(QStringLiteral("csw/stu1/3/cswfiles/abc.csw"));
    ASSERT_NE(mgr().adocon, nullptr);
    sqlite3_commit_hook(mgr().adocon->handle(), checkFileAtCommit, &watch);
    // The first round stores K1 new; the second replaces it with a later date. Each round must
    // commit exactly once.
    for (const auto &[title, replaceDate] : {std::pair {"旧", "2014-03-01 10:00:00"}, {"新", "2014-03-04 10:00:00"}}) {
        SCOPED_TRACE(title);
        watch.expected = package(header(3, 7, 2, 1, QString::fromUtf8(title)));
        platform.addFile(path, watch.expected);
        watch.commits = watch.whole = 0;
        download({item(QStringLiteral("K1"), QStringLiteral("abc"), 1, QString::fromLatin1(replaceDate))});
        EXPECT_EQ(watch.commits, 1);
        EXPECT_EQ(watch.whole, 1);
        EXPECT_EQ(scalar(QStringLiteral("select Title from CswFiles")).toString(), QString::fromUtf8(title));
    }
    sqlite3_commit_hook(mgr().adocon->handle(), nullptr, nullptr);
    EXPECT_EQ(cswFiles(), QStringList {QStringLiteral("csw/stu1/3/cswfiles/abc.csw")});
}

// Packages fetched together are placed together; each row still commits alone, in list order.
struct ListCommitWatch {
    QStringList files; // in list order
    QList<QByteArray> expected;
    int commits = 0;
    int whole = 0;
    int refuse = -1; // the commit to turn into a rollback
};

int checkListFileAtCommit(void *p)
{
    auto *w = static_cast<ListCommitWatch *>(p);
    // The n-th commit is matched with the n-th listed file, so commits are expected one per item,
    // in list order; commits past the list go unchecked.
    const int n = w->commits++;
    if (n >= w->files.size())
        return 0;
    QFile f(w->files[n]);
    if (f.open(QIODevice::ReadOnly) && f.readAll() == w->expected[n])
        ++w->whole;
    // A non-zero answer rolls back only the chosen commit.
    return n == w->refuse ? 1 : 0;
}

TEST_F(CoursewareDownloadTest, EachRowOfAListCommitsWithItsPackageWholeAndAFailedOneKeepsItsOlder)
{
    constexpr int kItems = 6;
    ListCommitWatch watch;
    for (int i = 0; i < kItems; ++i)
        watch.files << dir.file(QStringLiteral("csw/stu1/3/cswfiles/p%1.csw").arg(i));
    const auto serve = [&](const QString &title) {
        watch.expected.clear();
        for (int i = 0; i < kItems; ++i) {
            watch.expected << package(header(3, 7, 2, 1, title + QString::number(i)));
            platform.addFile(QStringLiteral("/Courseware/p%1.csw").arg(i), watch.expected.last());
        }
    };
    const auto list = [&](const QString &replaceDate) {
        QList<TDownloadInfo> items;
        for (int i = 0; i < kItems; ++i)
            items << item(QStringLiteral("K%1").arg(i), QStringLiteral("p%1").arg(i), 1, replaceDate);
        return items;
    };
    ASSERT_NE(mgr().adocon, nullptr);
    sqlite3_commit_hook(mgr().adocon->handle(), checkListFileAtCommit, &watch);

    serve(QStringLiteral("old"));
    const QList<QByteArray> older = watch.expected;
    // First run: all six items are new, and each commit must find its package already in place.
    download(list(QStringLiteral("2014-03-01 10:00:00")));
    EXPECT_EQ(watch.commits, kItems);
    EXPECT_EQ(watch.whole, kItems);

    // Every package replaces an older one; the third row cannot commit.
    serve(QStringLiteral("new"));
    watch.commits = watch.whole = 0;
    // The third item's commit (index 2, K2) is rolled back.
    watch.refuse = 2;
    download(list(QStringLiteral("2014-03-04 10:00:00")));
    sqlite3_commit_hook(mgr().adocon->handle(), nullptr, nullptr);
    EXPECT_EQ(watch.commits, kItems);
    // Still six whole: even the refused row saw its new package in place at commit time, so the
    // older one must be put back afterwards.
    EXPECT_EQ(watch.whole, kItems);

    QStringList expectedFiles;
    for (int i = 0; i < kItems; ++i) {
        SCOPED_TRACE(i);
        const QString fileId = QStringLiteral("K%1").arg(i);
        // Only K2 keeps the older title and the older bytes.
        const QString title = (i == watch.refuse ? QStringLiteral("old") : QStringLiteral("new")) + QString::number(i);
        EXPECT_EQ(rows(fileId), 1);
        EXPECT_EQ(scalar(QStringLiteral("select Title from CswFiles where FileId=:f"), {{QStringLiteral("f"), fileId}})
                      .toString(),
            title);
        EXPECT_EQ(dir.readFile(QStringLiteral("csw/stu1/3/cswfiles/p%1.csw").arg(i)),
            i == watch.refuse ? older[i] : watch.expected[i]);
        expectedFiles << QStringLiteral("csw/stu1/3/cswfiles/p%1.csw").arg(i);
    }
    EXPECT_EQ(cswFiles(), expectedFiles); // no package left aside or incoming
}

// Without the flush a row could outlive a power cut that its package did not: nothing of the
// list is stored, new packages are taken back and older ones stay with their rows.
TEST_F(CoursewareDownloadTest, PackagesThatCannotReachTheDiskStoreNothingAndKeepTheOlder)
{
    const QByteArray older = package(header(3, 7, 2, 1, QStringLiteral("旧")));
    platform.addFile(QStringLiteral("/Courseware/abc.csw"), older);
    // The older copy of abc is stored before the flush starts failing.
    download({item(QStringLiteral("K1"), QStringLiteral("abc"), 1, QStringLiteral("2014-03-01 10:00:00"))});
    ASSERT_EQ(rows(), 1);

    const QByteArray newer = package(header(3, 7, 2, 1, QStringLiteral("新")));
    platform.addFile(QStringLiteral("/Courseware/abc.csw"), newer);
    platform.addFile(QStringLiteral("/Courseware/def.csw"), package(header(3)));
    const QList<TDownloadInfo> list {
        item(QStringLiteral("K1"), QStringLiteral("abc"), 1, QStringLiteral("2014-03-04 10:00:00")),
        item(QStringLiteral("K2"), QStringLiteral("def"))};
    // The real flush is kept so it can be restored below.
    const auto realFlush = mgr().FlushDisk;
    // Every flush fails, so no new package may count as on disk.
    mgr().FlushDisk = [](const QString &) { return false; };
    download(list);
    // Neither K1's replacement nor the new K2 gets stored.
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select Title from CswFiles")).toString(), QStringLiteral("旧"));
    EXPECT_EQ(dir.readFile(QStringLiteral("csw/stu1/3/cswfiles/abc.csw")), older);
    EXPECT_EQ(cswFiles(), QStringList {QStringLiteral("csw/stu1/3/cswfiles/abc.csw")});
    // The log names def's place with the backslashes a row would have stored.
    EXPECT_TRUE(log(QStringLiteral("downloadcsw.log"))
                    .contains(QStringLiteral("cannot write csw\\stu1\\3\\cswfiles\\def.csw")));

    // With the real flush back, the same list stores both items and replaces abc.
    mgr().FlushDisk = realFlush;
    download(list);
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(scalar(QStringLiteral("select Title from CswFiles where FileId='K1'")).toString(), QStringLiteral("新"));
    EXPECT_EQ(dir.readFile(QStringLiteral("csw/stu1/3/cswfiles/abc.csw")), newer);
}

} // namespace
