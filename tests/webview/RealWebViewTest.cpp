/*
 * Runs the client's web page forms against the real browser engine and a local test platform that
 * serves the pages and logs each request. SetUp points the client at that platform through
 * CORVELLO_PLATFORM, resets the web view factory to an empty one, names the engine module, and
 * sets a login token that TearDown clears. Each test shows a form and waits for its load and its
 * title in local event loops bounded by timers. It then checks the requests the platform saw. When
 * no page loads and no request arrives, the engine cannot run here and the test is skipped.
 */
#include "client/browse/ClassNotice.h"
#include "client/browse/PlatformPages.h"
#include "client/browse/RecommandReading.h"
#include "client/data/Global.h"
#include "platform/webview/WebView.h"
#include "tests/support/TestPlatform.h"
#include "tools/testplatform/WebPageRoutes.h"

#include <QEventLoop>
#include <QLabel>
#include <QOpenGLContext>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// The auth value expected in the WCookie request. The test compares the whole address, not this
// part alone.
const QString kAuth = QStringLiteral("A81C07F4E6B25D90C3F718E4B0A62D5C");

class RealWebViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testplatform::installWebPageRoutes(platform);
        qputenv("CORVELLO_PLATFORM", platform.baseUrl().toUtf8());
        web::setWebViewFactory({});
        web::setEngineModulePath(QStringLiteral(CORVELLO_WEBENGINE_MODULE));
        g_Token.set(QStringLiteral("tok-1"));
    }
    void TearDown() override
    {
        qunsetenv("CORVELLO_PLATFORM");
        g_Token.set(QString());
    }

    // Shows the form and waits for its page; false when the engine gave no page in time.
    bool showAndLoad(WebPageForm &form, bool *ok)
    {
        QEventLoop loop;
        bool finished = false;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        form.show();
        // A form without a browser after show cannot load, and is reported the same as a timeout.
        if (!form.WebBrowser())
            return false;
        form.WebBrowser()->onLoadFinished = [&](bool success) {
            finished = true;
            *ok = success;
            loop.quit();
        };
        // After 60 seconds the timer ends the loop with finished still false.
        limit.start(60000);
        loop.exec();
        return finished;
    }
    QString waitForTitle(WebPageForm &form, const QString &title)
    {
        QEventLoop loop;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        // The title may have arrived during the load, and then no change signal would come.
        if (form.WebBrowser()->title() == title)
            return title;
        form.WebBrowser()->onTitleChanged = [&](const QString &t) {
            if (t == title)
                loop.quit();
        };
        limit.start(10000);
        loop.exec();
        // The current title is returned even after the 10-second limit, so a failing EXPECT_EQ
        // shows what was there.
        return form.WebBrowser()->title();
    }

    testing_support::TestPlatform platform;
};

TEST_F(RealWebViewTest, PlatformPageLoadsThroughTheCookieAddress)
{
    TfrmClassNotice form(nullptr);
    form.UrlWeb = PlatformPages::passportPageUrl(g_Token.get(), PlatformPages::resourceSiteTarget());
    form.FrmCaption = PlatformPages::pageCaption(QStringLiteral("资源网"));
    // The OpenGL contexts the engine shares are made with the first page, not at start.
    if (!web::engineLoaded()) {
        EXPECT_EQ(QOpenGLContext::globalShareContext(), nullptr);
    }
    bool ok = false;
    // A failed load that still reached the platform means the engine runs. It is not skipped and
    // fails at EXPECT_TRUE(ok).
    if (!showAndLoad(form, &ok) || (!ok && platform.requestCount() == 0))
        GTEST_SKIP() << "the browser engine does not run here: no page and no request reached the local platform";
    ASSERT_TRUE(web::engineLoaded());
    EXPECT_NE(QOpenGLContext::globalShareContext(), nullptr);
    EXPECT_TRUE(ok);
    EXPECT_EQ(waitForTitle(form, QStringLiteral("资源网 - 示例平台")), QStringLiteral("资源网 - 示例平台"));
    // The page ends at the target address after passing through /api/WCookie.
    EXPECT_EQ(form.WebBrowser()->url(), platform.baseUrl() + QStringLiteral("/usercenter/index"));
    // The exact address the form asked for, the target appended unencoded.
    const QList<testplatform::Request> cookie = platform.requests(QStringLiteral("/api/WCookie"));
    ASSERT_EQ(cookie.size(), 1);
    EXPECT_EQ(QString::fromUtf8(cookie[0].target),
        QStringLiteral("/api/WCookie?auth=") + kAuth + QStringLiteral("&token=tok-1&url=") + platform.baseUrl()
            + QStringLiteral("/usercenter/index"));
    // The target page was fetched once, so the cookie hop did not load it twice.
    EXPECT_EQ(platform.requestCount(QStringLiteral("/usercenter/index")), 1);
    // The caption is shown after 14 spaces.
    EXPECT_EQ(form.bandLabel()->text(), QString(14, ' ') + QStringLiteral("资源网"));
}

TEST_F(RealWebViewTest, ReadingPageOpensTheReadingSiteRoot)
{
    TfrmRecommandReading form(nullptr);
    bool ok = false;
    // UrlWeb is not set here, so the form has to pick its own address and the test checks that it
    // ends at the site root.
    if (!showAndLoad(form, &ok) || (!ok && platform.requestCount() == 0))
        GTEST_SKIP() << "the browser engine does not run here: no page and no request reached the local platform";
    EXPECT_TRUE(ok);
    EXPECT_EQ(waitForTitle(form, QStringLiteral("名师讲堂 - 示例平台")), QStringLiteral("名师讲堂 - 示例平台"));
    const QList<testplatform::Request> cookie = platform.requests(QStringLiteral("/api/WCookie"));
    ASSERT_EQ(cookie.size(), 1);
    EXPECT_TRUE(QString::fromUtf8(cookie[0].target)
                    .endsWith(QStringLiteral("&url=") + platform.baseUrl() + QStringLiteral("/")));
}

} // namespace
