// A list of 10,000 courseware rows: opening, turning a page and filtering by subject in the
// paged list frame, next to a plain QTableView over a model of the same query's rows (with
// a QSortFilterProxyModel for the filter). Every step ends with the widget painted.
// Run offscreen, Release build: QT_QPA_PLATFORM=offscreen bench_lists
#include "bench/support/PlainModel.h"
#include "client/data/CommonService.h"
#include "client/data/DM.h"
#include "client/data/DataInterface.h"
#include "client/widgets/DataList.h"
#include "client/widgets/ListDataSet.h"
#include "client/widgets/Paging.h"
#include "platform/base/JetDate.h"
#include "platform/base/ProgramDir.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// fill inserts this many rows, each with UserId 'bench' and a Subject from 1 to 9, so every one of
// them passes kSql's where clause.
constexpr int kRows = 10000;
// Every benchmark opens this same text, so the paged list and the plain view start from the same
// rows in the same order.
const char *const kSql
    = "select * from CswFiles where userid='bench' and Subject>0 order by FtpDownDate, subject,version";

// Set in main only after fill succeeds, and only for the scope that owns the connection; the
// benchmarks run inside that scope, so the pointer is valid whenever one of them dereferences it.
db::Connection *g_conn = nullptr;

// Derived only to give the list frame its columns; the paging, sorting and filtering it runs are
// the base frame's.
class BenchList : public TfraDataList {
public:
    using TfraDataList::TfraDataList;

protected:
    // The same six fields in the same order as kPlainColumns, so both sides show the same data.
    QVector<ListColumn> columnList() const override
    {
        return {{QStringLiteral("FtpDownDate"), QStringLiteral("发布日期"), 150, true, false, true},
            {QStringLiteral("Subject"), QStringLiteral("科目"), 100},
            {QStringLiteral("Title"), QStringLiteral("标题"), 400, true, true},
            {QStringLiteral("ColumnType"), QStringLiteral("类别"), 100},
            {QStringLiteral("Version"), QStringLiteral("版本"), 100},
            {QStringLiteral("CStatus"), QStringLiteral("状态"), 100}};
    }
};

// The plain reference shows the list's columns.
const QStringList kPlainColumns {QStringLiteral("FtpDownDate"), QStringLiteral("Subject"), QStringLiteral("Title"),
    QStringLiteral("ColumnType"), QStringLiteral("Version"), QStringLiteral("CStatus")};

// grab renders the whole widget into a pixmap, which forces a full paint; DoNotOptimize keeps that
// result from being discarded as unused.
void paint(QWidget &w)
{
    benchmark::DoNotOptimize(w.grab());
}

// The query, the sort, the frame, InitData and the paint are all inside the timed loop, so each
// iteration is a complete open from the query to the first paint.
void BM_PagedListOpen(benchmark::State &state)
{
    for (auto _ : state) {
        ListDataSet qry;
        qry.open(*g_conn, QString::fromLatin1(kSql));
        qry.setSort(QStringLiteral("FtpDownDate"), true);
        // The 10 is the page size that main prints.
        BenchList list(nullptr, &qry, 10, {});
        list.resize(1100, 500);
        list.InitData();
        paint(list);
    }
}

// Each iteration reads the query's rows into a fresh PlainModel and paints a new view, the
// reference for a complete open.
void BM_PlainViewOpen(benchmark::State &state)
{
    for (auto _ : state) {
        db::Recordset rs;
        rs.open(*g_conn, QString::fromLatin1(kSql));
        bench::PlainModel model(rs, kPlainColumns);
        QTableView view;
        view.setModel(&model);
        view.resize(1100, 500);
        paint(view);
    }
}

// The list is built before the loop, so only the page turn and its repaint are timed.
void BM_PagedListPageTurn(benchmark::State &state)
{
    ListDataSet qry;
    qry.open(*g_conn, QString::fromLatin1(kSql));
    qry.setSort(QStringLiteral("FtpDownDate"), true);
    BenchList list(nullptr, &qry, 10, {});
    list.resize(1100, 500);
    list.InitData();
    for (auto _ : state) {
        // On the last page it goes back to the first, so the loop can run for any number of
        // iterations without running out of pages.
        if (list.FFraPage->m_CurrentPage == list.FFraPage->m_PageCount)
            list.FFraPage->btnFirstClick();
        else
            list.FFraPage->btnNextClick();
        paint(list);
    }
}

void BM_PlainViewPageTurn(benchmark::State &state)
{
    db::Recordset rs;
    rs.open(*g_conn, QString::fromLatin1(kSql));
    bench::PlainModel model(rs, kPlainColumns);
    QTableView view;
    view.setModel(&model);
    view.resize(1100, 500);
    QScrollBar *bar = view.verticalScrollBar();
    for (auto _ : state) {
        // QTableView scrolls per item by default, so the value counts rows and +10 moves about one
        // page of the list; from maximum − 5, the step would pass the maximum, so it goes back to
        // 0.
        bar->setValue(bar->value() + 10 > bar->maximum() ? 0 : bar->value() + 10);
        paint(view);
    }
}

void BM_PagedListFilter(benchmark::State &state)
{
    ListDataSet qry;
    qry.open(*g_conn, QString::fromLatin1(kSql));
    qry.setSort(QStringLiteral("FtpDownDate"), true);
    BenchList list(nullptr, &qry, 10, {});
    list.resize(1100, 500);
    list.InitData();
    // subject % 9 + 1 steps 1, 2, …, 9, 1, …, exactly the Subject values fill writes, so every
    // filter matches some rows.
    int subject = 0;
    for (auto _ : state) {
        subject = subject % 9 + 1;
        // The filter is set, switched on, and then InitData rebuilds the list from the filtered
        // rows before the paint.
        qry.setFilter(QStringLiteral("Subject"), ListDataSet::Compare::Equal, subject);
        qry.setFiltered(true);
        list.InitData();
        paint(list);
    }
}

void BM_PlainViewFilter(benchmark::State &state)
{
    db::Recordset rs;
    rs.open(*g_conn, QString::fromLatin1(kSql));
    bench::PlainModel model(rs, kPlainColumns);
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    // Column 1 is Subject in kPlainColumns' order.
    proxy.setFilterKeyColumn(1);
    QTableView view;
    view.setModel(&proxy);
    view.resize(1100, 500);
    int subject = 0;
    for (auto _ : state) {
        subject = subject % 9 + 1;
        // Anchored, so "^3$" must match the whole cell, as the list's Equal comparison does.
        proxy.setFilterRegularExpression(QStringLiteral("^%1$").arg(subject));
        paint(view);
    }
}

// Results are reported in milliseconds; every step here paints a widget of 1100 × 500.
BENCHMARK(BM_PagedListOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainViewOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PagedListPageTurn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainViewPageTurn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PagedListFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainViewFilter)->Unit(benchmark::kMillisecond);

// All inserts go into one transaction; the first insert that does not report exactly one row
// returns false before commit.
bool fill(db::Connection &conn)
{
    if (!conn.beginTransaction())
        return false;
    // :d below is this value minus i % 30 minus i / 1000; for i = 1234 that is today − 4 − 1.234.
    // The values spread over 30 day offsets and hardly ever tie, which gives the sort on
    // FtpDownDate real work.
    const double today = base::toJetDay(QDateTime(QDate::currentDate(), QTime(9, 0)));
    for (int i = 0; i < kRows; ++i) {
        // For i = 5: FileId B5, Subject 6, ColumnType 4 (index 5 % 4 = 1 of {1, 4, 6, 8}), CStatus
        // 1.
        const int rc = conn.execute(
            QStringLiteral("insert into CswFiles (UserId, FileId, Subject, ColumnType, Version, Grade, Title, "
                           "LocalFileName, FTPDownDate, CStatus) values ('bench', :id, :s, :c, 1, 4, :t, :l, :d, :st)"),
            {{QStringLiteral(":id"), QStringLiteral("B%1").arg(i)}, {QStringLiteral(":s"), 1 + i % 9},
                {QStringLiteral(":c"), QList<int> {1, 4, 6, 8}[i % 4]},
                {QStringLiteral(":t"), QStringLiteral("第%1课 二次函数的图像与性质综合练习（提高篇）").arg(i)},
                {QStringLiteral(":l"), QStringLiteral("csw\\bench\\%1.csw").arg(i)},
                {QStringLiteral(":d"), today - (i % 30) - i / 1000.0}, {QStringLiteral(":st"), i % 2}});
        if (rc != 1)
            return false;
    }
    return conn.commit();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + QStringLiteral("/Data"));
    // The delivered database is copied into a temporary folder, so the rows inserted by fill never
    // reach the copy that was built.
    if (!QFile::copy(QStringLiteral(CORVELLO_BUILT_DB), dir.path() + QStringLiteral("/Data/Tavinor.sdb"))) {
        std::fprintf(stderr, "bench_lists: no database at %s\n", CORVELLO_BUILT_DB);
        return 1;
    }
    // Points the program at the temporary folder before any database is opened there.
    base::setProgramDir(dir.path());
    g_Common = std::make_shared<TCommon>(); // the display texts' names
    int rc = 0;
    {
        TfrmDM dm; // display texts come from its caches
        db::Connection conn;
        if (!openProgramDatabase(conn) || !fill(conn)) {
            std::fprintf(stderr, "bench_lists: cannot fill the database: %s\n", qPrintable(conn.lastError()));
            rc = 1;
        } else {
            // Only the success path publishes the connection and runs the benchmarks.
            g_conn = &conn;
            std::printf("%d rows; page size 10; window 1100 x 500\n", kRows);
            // The benchmark library reads its own flags from the arguments that QApplication left.
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
        }
    }
    // Runs after the inner scope has destroyed the connection and the data module, and no
    // benchmark runs after this point.
    finalizeDataInterface();
    return rc;
}
