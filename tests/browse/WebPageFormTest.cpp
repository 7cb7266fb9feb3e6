/*
 * Tests TfrmClassNotice and TfrmRecommandReading, the WebPageForm forms that wrap a browser view:
 * their icons, when the browser is created, what address it opens, how a missing engine is
 * reported, and how the main form's tile and link seams build them. FakeWebView stands in for the
 * browser through web::setWebViewFactory. Each creation bumps the fixture's created counter, and
 * each navigate call is appended to its navigated list. SetUp and TearDown set and clear
 * process-wide state (factory, engine path, seams, token), so each test starts from the same
 * state. The last test reads the process's memory map to check that the engine library is absent.
 */
#include "client/browse/ClassNotice.h"
#include "client/browse/MyKejian.h"
#include "client/browse/RecommandReading.h"
#include "client/data/Global.h"
#include "client/shell/MainFormSeams.h"
#include "client/shell/MaterialFlow.h"
#include "platform/webview/WebView.h"
#include "platform/win/ExceptionHook.h"
#include "tests/support/ShellFixtures.h"
#include "tests/support/TempProgramDir.h"

#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <gtest/gtest.h>

using namespace shell_testing;

namespace {

// Records what the page forms ask of their browser.
class FakeWebView : public web::IWebView {
public:
    // The child widget has the form as its Qt parent and is deleted with it. m_log points into the
    // fixture, so the fixture must outlive every view.
    explicit FakeWebView(QWidget *parent, QStringList *log) : m_widget(new QWidget(parent)), m_log(log) { }
    QWidget *widget() override { return m_widget; }
    // Nothing is loaded. The address is only stored and logged, so url() returns the last address
    // asked for.
    void navigate(const QString &url) override
    {
        m_url = url;
        m_log->append(url);
    }
    QString url() const override { return m_url; }
    QString title() const override { return QString(); }

private:
    QWidget *m_widget;
    QStringList *m_log;
    QString m_url;
};

class WebPageFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The variable is cleared so that a value from the environment that runs the tests cannot
        // reach the forms.
        qunsetenv("CORVELLO_PLATFORM");
        resetMainFormSeams();
        linkPictures(dir.path());
        // The lambda captures this, so TearDown must clear the factory before the fixture goes
        // away, or a later test would call into a destroyed fixture.
        web::setWebViewFactory([this](QWidget *parent) {
            ++created;
            return std::make_unique<FakeWebView>(parent, &navigated);
        });
        // The reading form's address must carry this token, as
        // ReadingFormAlwaysOpensTheReadingSite checks.
        g_Token.set(QStringLiteral("T0K"));
    }
    void TearDown() override
    {
        // Factory and engine path are global. Left set, they would carry the fake or the
        // missing-engine path into the next test.
        web::setWebViewFactory({});
        web::setEngineModulePath(QString());
        resetMainFormSeams();
        g_Token.set(QString());
    }

    testing_support::TempProgramDir dir;
    int created = 0;
    QStringList navigated;
};

TEST_F(WebPageFormTest, BothFormsShowTheirIconInTheBand)
{
    QStringList errors;
    // Errors reported while the forms are built are collected rather than shown, and the test
    // requires there to be none.
    win::ScopedExceptionHook hook([&](const QString &, const QString &message) { errors << message; });
    TfrmClassNotice notice(nullptr);
    TfrmRecommandReading reading(nullptr);
    // Both forms are reached through their common WebPageForm base, so one loop checks both.
    for (const WebPageForm *form : {static_cast<WebPageForm *>(&notice), static_cast<WebPageForm *>(&reading)}) {
        SCOPED_TRACE(form->metaObject()->className());
        EXPECT_FALSE(form->Image1->pixmap().isNull());
    }
    // Different images show that each form loads its own icon rather than a shared one.
    EXPECT_NE(notice.Image1->pixmap().toImage(), reading.Image1->pixmap().toImage());
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST_F(WebPageFormTest, PageFormOpensItsAddressOnlyWhenShown)
{
    TfrmClassNotice form(nullptr);
    form.UrlWeb = QStringLiteral("http://127.0.0.1:1/api/WCookie?auth=A&token=T0K&url=http://127.0.0.1:1/x");
    // The caption keeps its 14 leading spaces and must reach LblCaption unchanged. The reading
    // form's band label uses the same padding.
    form.FrmCaption = QString(14, ' ') + QStringLiteral("班级网");
    // Building the form creates no browser. show() creates exactly one and navigates once, to
    // UrlWeb.
    EXPECT_EQ(created, 0);
    form.show();
    EXPECT_EQ(created, 1);
    EXPECT_EQ(navigated, QStringList {form.UrlWeb});
    EXPECT_EQ(form.LblCaption()->text(), form.FrmCaption);
    // A shown form covers the whole primary screen.
    EXPECT_EQ(form.geometry(), QGuiApplication::primaryScreen()->geometry());
}

TEST_F(WebPageFormTest, PageFormWithoutAddressShowsAnEmptyPage)
{
    TfrmClassNotice form(nullptr);
    form.show();
    // An empty UrlWeb still gives one navigation, to about:blank, and the caption stays empty.
    EXPECT_EQ(navigated, QStringList {QStringLiteral("about:blank")});
    EXPECT_TRUE(form.LblCaption()->text().isEmpty());
}

TEST_F(WebPageFormTest, ReadingFormAlwaysOpensTheReadingSite)
{
    TfrmRecommandReading form(nullptr);
    form.show();
    // The reading form ignores UrlWeb and builds its own address with the fixture's token. Only
    // the fixed prefix and the trailing slash are checked.
    ASSERT_EQ(navigated.size(), 1);
    EXPECT_TRUE(navigated[0].contains(
        QStringLiteral("/api/WCookie?auth=A81C07F4E6B25D90C3F718E4B0A62D5C&token=T0K&url=http://")));
    EXPECT_TRUE(navigated[0].endsWith(QStringLiteral("/"))) << navigated[0].toStdString();
    EXPECT_EQ(form.bandLabel()->text(), QString(14, ' ') + QStringLiteral("名师讲堂"));
}

TEST_F(WebPageFormTest, MissingEngineShowsWhyAndLogs)
{
    // With no factory, the form must load the engine module from this path, which names a file
    // that does not exist.
    web::setWebViewFactory({});
    web::setEngineModulePath(QStringLiteral("/nonexistent/corvello_webengine.so"));
    QStringList errors;
    win::ScopedExceptionHook hook([&](const QString &, const QString &message) { errors << message; });
    TfrmClassNotice form(nullptr);
    form.UrlWeb = QStringLiteral("http://127.0.0.1:1/");
    form.show();
    // The failed load leaves the form without a browser, reports exactly one error that names the
    // path, and leaves the engine unloaded.
    EXPECT_EQ(form.WebBrowser(), nullptr);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("/nonexistent/corvello_webengine.so")));
    EXPECT_FALSE(web::engineLoaded());
}

TEST_F(WebPageFormTest, TilesAndLinksGetTheirForms)
{
    int earlierTile = 0;
    // This is the seam before installMaterialFlow wraps it. The wrapper builds forms for tiles 1,
    // 2, 3 and 6 itself and hands tile 4 to this function, so earlierTile ends as 4.
    mainFormSeams().createTileForm = [&](int tile, QWidget *) -> std::unique_ptr<QDialog> {
        earlierTile = tile;
        return nullptr;
    };
    installMaterialFlow();
    const auto &create = mainFormSeams().createTileForm;
    const struct {
        int tile;
        TSynType kind;
    } lists[] = {{1, STHomework}, {2, STPaper}, {3, STKejian}};
    for (const auto &l : lists) {
        auto form = create(l.tile, nullptr);
        auto *list = dynamic_cast<TfrmMyKejian *>(form.get());
        ASSERT_TRUE(list) << l.tile;
        EXPECT_EQ(list->FTaskType, l.kind);
        EXPECT_EQ(list->parent(), nullptr);
    }
    QWidget owner;
    // Tile 6 gives a TfrmRecommandReading parented to the owner passed in.
    auto reading = create(6, &owner);
    EXPECT_TRUE(dynamic_cast<TfrmRecommandReading *>(reading.get()));
    EXPECT_EQ(reading->parent(), &owner);
    EXPECT_EQ(create(4, &owner), nullptr);
    EXPECT_EQ(earlierTile, 4);

    // createWebPageForm builds a TfrmClassNotice that holds the address and caption it was given.
    auto page
        = mainFormSeams().createWebPageForm(&owner, QStringLiteral("http://127.0.0.1:1/p"), QStringLiteral("cap"));
    auto *notice = dynamic_cast<TfrmClassNotice *>(page.get());
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->UrlWeb, QStringLiteral("http://127.0.0.1:1/p"));
    EXPECT_EQ(notice->FrmCaption, QStringLiteral("cap"));
    // No browser exists until a page form shows.
    EXPECT_EQ(created, 0);
}

// The client's code never brings the browser engine into the process by itself: it is a
// module loaded when the first page opens.
TEST(WebEngineIsolation, ClientCodeDoesNotLoadTheEngine)
{
    // /proc/self/maps lists every file mapped into this process on Linux. The engine's core
    // library appearing there would mean the client had linked or loaded it.
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray all = maps.readAll();
    EXPECT_FALSE(all.contains("libQt6WebEngineCore")) << "the engine is mapped into the client";
    EXPECT_FALSE(web::engineLoaded());
}

} // namespace
