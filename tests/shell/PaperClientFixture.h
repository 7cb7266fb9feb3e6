#pragma once

// The built client on an X server of the test's own, against the local platform, driven by
// keys and clicks as the student drives it: where to click comes from the same windows built
// in this process, with the same fonts, on a screen of the same size, over the same papers
// stored in the fixture's own folder.

#include "tests/support/BuiltClient.h"
#include "tests/support/CycleFixture.h"
#include "tests/support/PaperWindowInput.h"
#include "tests/support/ToolLock.h"
#include "tests/support/XDisplay.h"

#include "client/browse/MyKejian.h"
#include "client/browse/PaperOpenerSeam.h"
#include "client/data/DataInterface.h"
#include "client/papers/PreviewBaseFrm.h"
#include "client/shell/Entry.h"
#include "client/shell/MainForm.h"
#include "client/shell/MaterialFlow.h"
#include "client/shell/ShowFrameBase.h"
#include "client/shell/SingleInstance.h"
#include "client/widgets/ClickLabel.h"
#include "client/widgets/DataList.h"
#include "client/widgets/RichInsert.h"
#include "platform/db/DatabaseKey.h"
#include "platform/db/Recordset.h"
#include "platform/richcontrols/FillBlankEdit.h"
#include "platform/richcontrols/ImageButton.h"
#include "platform/winui/Fonts.h"
#include "tools/testplatform/SignInRoutes.h"
#include "tools/testplatform/UploadRoutes.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <functional>

namespace paper_client {

using namespace cycles_test;
using namespace paper_input;
using testing_support::ClientEnvironment;
using testing_support::ClientProcess;
using testing_support::ToolLock;

// Bounds a hang; none of the steps waited for takes more than seconds.
inline constexpr int kWaitMs = 60000;
// The end itself, under the sanitizers on a busy machine; the updater's tests hold it to the
// updater's own grace time.
inline constexpr int kEndMs = 10000;
// The end while another program holds the file: the updater kills a client that has not ended
// after 3 s.
inline constexpr int kEndUnderLockMs = 3000;

inline const QString kPaperTitle = QStringLiteral("示例试卷二");
inline const QString kPaperFileId = QStringLiteral("9002");

inline bool waitFor(const std::function<bool()> &pred)
{
    const QDeadlineTimer deadline(kWaitMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

// A paper as the student finds it: the main window's tile, the list it opens and the title
// of its row there.
struct PaperInList {
    int tile = 2; // "我的试卷"
    TSynType kind = STPaper;
    QString title = kPaperTitle;
};

// Where the student clicks, as this process lays the same windows out.
struct Places {
    QPoint paperTile; // the main window's "我的试卷"
    QPoint paperRow; // the paper's row in that list
    QPoint choice; // the paper window's second option of the choice question
    QList<QPoint> blanks; // its fill-in blanks
    QPoint written; // its written-answer box
    QPoint commit; // the commit label
    QPoint beside; // the toolbar beside the commit label
    QPoint close; // the close label
};

class PaperClientFixture : public CycleFixture {
protected:
    ~PaperClientFixture() override
    {
        paperOpener() = nullptr;
        resetMainFormSeams();
        finalizeDataInterface();
    }
    void SetUp() override
    {
        if (!testing_support::XDisplay::available())
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_FALSE(display.name().isEmpty()) << display.error().toStdString();
    }

    // A program folder for the next client, as delivered.
    ::testing::AssertionResult freshFolder()
    {
        folder = std::make_unique<QTemporaryDir>();
        QString error;
        if (!folder->isValid() || !testing_support::prepareClientFolder(folder->path(), platform.baseUrl(), &error))
            return ::testing::AssertionFailure() << error.toStdString();
        return ::testing::AssertionSuccess();
    }

    ClientEnvironment environment(bool boxesOnStandardError = true) const
    {
        ClientEnvironment env;
        env.folder = folder->path();
        env.runtimeDir = runtime.path();
        env.platformUrl = platform.baseUrl();
        env.display = &display;
        env.boxesOnStandardError = boxesOnStandardError;
        return env;
    }

    // The sample papers as the first cycle stores them in the fixture's folder, and where the
    // clicks go.
    Places paperPlaces(const PaperInList &which = {})
    {
        Places at;
        // The program's pictures and fonts, as its folder and its entry have them.
        shell_testing::linkPictures(dir.path());
        winui::installFontSubstitutes();
        signIn();
        runDownloadCycle();
        initDataInterface();
        installMaterialFlow();
        {
            TfrmMain mainForm;
            mainForm.show();
            shell_testing::processPending();
            if (TShowFrameBase *tile = mainForm.tile(which.tile))
                at.paperTile = tile->mapTo(&mainForm, tile->rect().center());
        }
        SingleInstance::release();
        TfrmMyKejian list(which.kind);
        list.show();
        shell_testing::processPending();
        int row = -1;
        const QString titleField = which.kind == STPaper ? QStringLiteral("EP_Title") : QStringLiteral("Title");
        for (int r = 0; r < list.qryData.recordCount() && row < 0; ++r) {
            list.qryData.moveTo(r);
            if (list.qryData.field(titleField).asString() == which.title)
                row = r;
        }
        EXPECT_GE(row, 0);
        QTableView *grid = list.FFraData->DBGrid1;
        int column = 0;
        while (grid->isColumnHidden(column))
            ++column;
        at.paperRow = grid->viewport()->mapTo(&list, grid->visualRect(grid->model()->index(row, column)).center());
        if (which.kind == STPaper)
            list.OnDblClickPaperData(grid);
        else if (which.kind == STHomework)
            list.OnDblHomeworkClick(grid);
        else
            list.OnDblClickKejianData(grid);
        const QPointer<TFrmPreviewBase> w = qobject_cast<TFrmPreviewBase *>(list.curTestForm.data());
        EXPECT_TRUE(w);
        if (!w)
            return at;
        shell_testing::processPending();
        const auto place = [&](QWidget *control) { return control->mapTo(w, control->rect().center()); };
        const rv::RichView &page = *w->page();
        const QList<rc::ImageButton *> choices = pageControls<rc::ImageButton>(page, ChoiseName);
        if (choices.size() > 1)
            at.choice = place(choices[1]);
        for (rc::FillBlankEdit *blank : pageControls<rc::FillBlankEdit>(page, FillBlankName))
            at.blanks << place(blank);
        for (rv::RichView *box : pageControls<rv::RichView>(page, QStringLiteral("UserAnswer")))
            at.written = place(box);
        at.commit = place(w->commitLabel());
        at.close = place(w->closeLabel());
        at.beside = w->commitLabel()->mapTo(w, QPoint(-20, w->commitLabel()->height() / 2));
        delete w.data();
        return at;
    }

    // Types the sign-in into the dialog; true once the first download cycle has stored what
    // the platform has, so the lists show it.
    bool signInThrough(ClientProcess &c)
    {
        const quint32 dialog = c.window(QByteArrayLiteral("TFrmLogin"));
        return dialog && display.type(dialog, "student1\r123456\r")
            && waitFor([&] { return scalar(QStringLiteral("select count(*) from DownloadLog")).toInt() > 0; });
    }

    // The student signed in opens the paper from its list and answers every question; the
    // paper window, or 0 (with a failure recorded) when any step did not come.
    quint32 openAndAnswer(ClientProcess &c, const Places &at)
    {
        quint32 paper = 0;
        [&] {
            const quint32 shown = openPaper(c, at, QByteArrayLiteral("TFrmPreviewCompreTest"));
            ASSERT_TRUE(shown);
            ASSERT_TRUE(display.click(shown, at.choice));
            for (const QPoint &blank : at.blanks)
                ASSERT_TRUE(display.click(shown, blank) && display.type(shown, "ye"));
            ASSERT_TRUE(display.click(shown, at.written) && display.type(shown, "abc"));
            paper = shown;
        }();
        return paper;
    }
    // The student signed in opens the paper from its list; its window (of that class), or 0
    // (with a failure recorded).
    quint32 openPaper(ClientProcess &c, const Places &at, const QByteArray &windowClass)
    {
        quint32 paper = 0;
        [&] {
            ASSERT_TRUE(signInThrough(c)) << c.errors().constData();
            ASSERT_TRUE(display.click(c.window(QByteArrayLiteral("TfrmMain")), at.paperTile));
            const quint32 list = c.window(QByteArrayLiteral("TfrmMyKejian"));
            ASSERT_TRUE(list) << c.errors().constData();
            ASSERT_TRUE(display.click(list, at.paperRow) && display.click(list, at.paperRow));
            const quint32 shown = c.window(windowClass);
            ASSERT_TRUE(shown) << c.errors().constData();
            // The page is up once its commit label is painted.
            ASSERT_TRUE(waitFor([&] { return display.pixel(at.commit) != display.pixel(at.beside); }));
            paper = shown;
        }();
        return paper;
    }
    // Commits the paper; true once the label is gone and the toolbar shows through.
    bool commit(quint32 paper, const Places &at)
    {
        return display.click(paper, at.commit)
            && waitFor([&] { return display.pixel(at.commit) == display.pixel(at.beside); });
    }

    // One value from the client's database, read with a connection of its own that is closed
    // again at once.
    QVariant scalar(const QString &sql, const db::Params &params = {}) const
    {
        db::Connection conn;
        db::Recordset rs;
        if (!conn.open(database(), db::databasePassword()) || !rs.open(conn, sql, params) || rs.isEmpty())
            return {};
        return rs.field(0).value();
    }
    QStringList resultIds() const
    {
        db::Connection conn;
        db::Recordset rs;
        QStringList ids;
        if (conn.open(database(), db::databasePassword())
            && rs.open(conn, QStringLiteral("select PKID from TestResult where FileId=:f"),
                {{QStringLiteral("f"), kPaperFileId}}))
            for (rs.first(); !rs.eof(); rs.next())
                ids << rs.field(0).asString();
        return ids;
    }

    QString database() const { return folder->filePath(QStringLiteral("Data/Tavinor.sdb")); }
    // The command-line tool run once on the client's database, waiting for locks as another
    // program does; its output.
    QByteArray tool(const QString &sql) const
    {
        QProcess p;
        p.start(testing_support::sqlcipherTool(), {database()});
        p.write(
            (QStringLiteral(".timeout 15000\nPRAGMA key='%1';\n").arg(db::databasePassword()) + sql + '\n').toUtf8());
        p.closeWriteChannel();
        p.waitForFinished(kWaitMs);
        return p.readAllStandardOutput().trimmed();
    }
    // Whether the client has the database file open (an open of it under way, or done).
    bool hasDatabaseOpen(const ClientProcess &c) const
    {
        const QString fds = QStringLiteral("/proc/%1/fd").arg(c.pid());
        const QString file = QFileInfo(database()).canonicalFilePath();
        for (const QFileInfo &fd : QDir(fds).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            if (fd.symLinkTarget() == file)
                return true;
        }
        return false;
    }
    // The database's log and shared memory go with the last connection's orderly close.
    bool databaseLogLeft() const
    {
        return QFileInfo::exists(database() + QStringLiteral("-wal"))
            || QFileInfo::exists(database() + QStringLiteral("-shm"));
    }

    testing_support::XDisplay display;
    std::unique_ptr<QTemporaryDir> folder; // the client's program folder
    QTemporaryDir runtime; // its single-instance lock and sockets
};

} // namespace paper_client
