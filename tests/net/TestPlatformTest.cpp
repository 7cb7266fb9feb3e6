// The fixture every later HTTP test leans on: its log, routes and shutdown.
#include "platform/net/HttpClient.h"

#include "tests/support/TestPlatform.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace testing_support;
using testplatform::Fault;
using testplatform::Reply;

namespace {

// The idle limit is shorter than in the client tests because these replies are local and
// immediate. The stall test passes its own 60 s.
net::HttpOptions limits(int idleMs = 2000)
{
    net::HttpOptions o;
    o.connectTimeoutMs = 2000;
    o.idleTimeoutMs = idleMs;
    return o;
}

TEST(TestPlatformTest, LogsQueryAndDecodedForm)
{
    TestPlatform platform;
    platform.setReply("POST", "/GetServerTime.ashx", Reply::text(QStringLiteral("2014-03-05 14:22:07")));
    net::HttpClient client;

    // The path is sent in lower case, and the query's + and %21 decode to a space and !.
    const auto r
        = client.postForm(platform.url("/getservertime.ashx?a=1&b=x+y%21"), "Data=%3Ca%3E+%E4%B8%AD&n=", limits());

    ASSERT_TRUE(r.ok) << qPrintable(r.error); // paths match without case
    const auto seen = platform.requests(QStringLiteral("/GetServerTime.ashx"));
    ASSERT_EQ(seen.size(), 1);
    // path keeps the case as sent, though requests() found it under the mixed-case name.
    EXPECT_EQ(seen[0].path, QStringLiteral("/getservertime.ashx"));
    EXPECT_EQ(seen[0].target, "/getservertime.ashx?a=1&b=x+y%21");
    EXPECT_EQ(seen[0].queryValue(QStringLiteral("b")), QStringLiteral("x y!"));
    // formValue decodes the body: %3C and %3E become angle brackets, + becomes a space and
    // %E4%B8%AD becomes 中.
    EXPECT_EQ(seen[0].formValue(QStringLiteral("Data")), QStringLiteral("<a> 中"));
    // The empty n= still counts as a field, which makes two.
    EXPECT_EQ(seen[0].form.size(), 2);
    EXPECT_TRUE(seen[0].headers.size() > 0);
    EXPECT_TRUE(seen[0].header("REMOTE_ADDR").isEmpty()); // only what was on the wire
}

TEST(TestPlatformTest, RoutesInOrderOfPrecedence)
{
    TestPlatform platform;
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("sub"));
    QFile f(dir.filePath(QStringLiteral("sub/a.xml")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<from-folder/>");
    f.close();
    // Folder serving, an in-memory file and canned replies are set on routes that overlap.
    platform.serveFolder(QStringLiteral("/files"), dir.path());
    platform.addFile(QStringLiteral("/files/sub/b.xml"), "<from-memory/>", "text/xml");
    platform.setReply("GET", "/h", Reply::text(QStringLiteral("canned get")));
    platform.setReply("*", "/h", Reply::text(QStringLiteral("canned any")));
    net::HttpClient client;

    EXPECT_EQ(client.get(platform.url("/files/sub/a.xml"), limits()).body, "<from-folder/>");
    // An .xml file served from the folder gets a text/xml type with UTF-8.
    EXPECT_EQ(client.get(platform.url("/files/sub/a.xml"), limits()).header("Content-Type"), "text/xml; charset=utf-8");
    EXPECT_EQ(client.get(platform.url("/files/sub/b.xml"), limits()).body, "<from-memory/>");
    // Encoded dot segments are not resolved, so this path gets a 404 even though it would lead
    // back to a.xml.
    EXPECT_EQ(client.get(platform.url("/files/sub/%2e%2e/sub/a.xml"), limits()).status, 404);
    // For GET the method-specific reply wins over the * one, while POST falls through to *.
    EXPECT_EQ(client.get(platform.url("/h"), limits()).body, "canned get");
    EXPECT_EQ(client.postForm(platform.url("/h"), {}, limits()).body, "canned any");

    platform.setHandler("/h", [](const testplatform::Request &req) {
        Reply r = Reply::text(QStringLiteral("handled ") + QString::fromUtf8(req.method));
        r.status = 201;
        return r;
    });
    // A handler on the route takes precedence over both canned replies.
    const auto handled = client.postForm(platform.url("/h"), {}, limits());
    EXPECT_EQ(handled.status, 201);
    EXPECT_EQ(handled.body, "handled POST");

    platform.setFault("/h", Fault::ServerError, 1); // once, then the handler again
    EXPECT_EQ(client.get(platform.url("/h"), limits()).status, 500);
    EXPECT_EQ(client.get(platform.url("/h"), limits()).status, 201);

    platform.removeRoute("/h");
    EXPECT_EQ(client.get(platform.url("/h"), limits()).status, 404);
    // Six requests reached /h: the canned GET and POST, the handled POST, the fault, the handler
    // again and the final 404.
    EXPECT_EQ(platform.requestCount("/h"), 6);
}

TEST(TestPlatformTest, StopEndsStalledRepliesAndKeptAliveConnections)
{
    TestPlatform platform;
    platform.setReply("GET", "/keep", Reply::text(QStringLiteral("k")));
    // /stall has a fault but no reply or handler.
    platform.setFault("/stall", Fault::Stall);
    net::HttpClient keeper;
    ASSERT_TRUE(keeper.get(platform.url("/keep"), limits()).ok); // its connection stays open

    net::HttpResponse stalled;
    std::thread t([&] {
        net::HttpClient client;
        stalled = client.get(platform.url("/stall"), limits(60000));
    });
    // The test waits until the stalled request is logged, so stop comes while that request hangs.
    ASSERT_TRUE(platform.waitForRequests(1, 10000, QStringLiteral("/stall")));

    platform.stop(); // returns without waiting out the stall or the keep-alive
    t.join();

    EXPECT_FALSE(stalled.ok);
    // The transfer ended because the server closed, not by abort, so aborted is false.
    EXPECT_FALSE(stalled.aborted);
    EXPECT_FALSE(platform.isRunning());
    // The kept connection is gone and nothing listens any more.
    EXPECT_FALSE(keeper.get(platform.url("/keep"), limits()).ok);
}

TEST(TestPlatformTest, WaitForRequestsTimesOutWhenNoneCome)
{
    TestPlatform platform;
    EXPECT_FALSE(platform.waitForRequests(1, 50));
    // Waiting for zero requests succeeds at once, even with 0 ms.
    EXPECT_TRUE(platform.waitForRequests(0, 0));
}

} // namespace
