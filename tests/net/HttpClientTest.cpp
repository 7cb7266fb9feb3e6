/*
 * Exercises HttpClient against TestPlatform, an in-process HTTP server whose routes, canned
 * replies, faults and request log the tests set and read. Each test sets up routes, makes get,
 * post, postForm or getToFile calls with options from limits, and checks both the HttpResponse and
 * what the platform recorded. The fixture gives every test a fresh platform and client, while
 * failure cases build their own TestPlatform per case so routes and logs don't mix. It also covers
 * connection reuse across calls and clients, per-thread clients from forThread, ending a transfer
 * by callback or thread interruption, and getToFile leaving either the whole file or the old
 * state.
 */
#include "platform/net/HttpClient.h"

#include "tests/support/TestPlatform.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <thread>

using namespace testing_support;
using testplatform::Fault;
using testplatform::Reply;

namespace {

// A reply that comes at all comes well within this, even on a loaded machine.
constexpr int kPatientIdleMs = 10000;
// For replies that stall for good: only how soon the test ends depends on it.
constexpr int kStallIdleMs = 300;

// Every request here uses a 2 s connect limit. Only the idle limit, the longest pause allowed
// without data, varies.
net::HttpOptions limits(int idleMs = kPatientIdleMs)
{
    net::HttpOptions o;
    o.connectTimeoutMs = 2000;
    o.idleTimeoutMs = idleMs;
    return o;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A missing file reads as a marker that no expected body equals, so the comparison fails with
    // a readable value.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Members are built in order, so the platform is listening before the client exists, and each test
// gets a fresh pair.
class HttpClientTest : public ::testing::Test {
protected:
    TestPlatform platform;
    net::HttpClient client;
};

TEST_F(HttpClientTest, GetReturnsBodyStatusAndHeaders)
{
    Reply reply = Reply::xml(QStringLiteral("<a>中</a>"));
    reply.headers.append(qMakePair(QByteArray("X-Extra"), QByteArray("1")));
    platform.setReply("GET", "/list.xml", reply);

    const auto r = client.get(platform.url("/list.xml"), limits());

    EXPECT_TRUE(r.ok) << qPrintable(r.error);
    EXPECT_EQ(r.status, 200);
    // The body comes back as the raw UTF-8 bytes, not decoded.
    EXPECT_EQ(r.body, QStringLiteral("<a>中</a>").toUtf8());
    // bytes counts what was received, here the whole body.
    EXPECT_EQ(r.bytes, r.body.size());
    // Header lookup ignores case, so content-type and X-EXTRA find headers sent in other
    // spellings.
    EXPECT_EQ(r.header("content-type"), "text/xml; charset=utf-8");
    EXPECT_EQ(r.header("X-EXTRA"), "1");
    ASSERT_EQ(platform.requests().size(), 1);
    EXPECT_EQ(platform.requests().first().method, "GET");
}

TEST_F(HttpClientTest, FormPostArrivesByteForByte)
{
    platform.setReply("POST", "/Upload.ashx", Reply::text(QStringLiteral("0")));
    // Bytes a careless client would touch: %, +, &, =, CR LF, raw high bytes, NUL.
    const QByteArray body = QByteArray("Data=%3Ca%3E+&b=c d\r\n\xE4\xB8\xAD", 24) + QByteArray(1, '\0') + "end";

    const auto r = client.postForm(platform.url("/Upload.ashx"), body, limits());

    ASSERT_TRUE(r.ok) << qPrintable(r.error);
    EXPECT_EQ(r.body, "0");
    const auto seen = platform.requests("/Upload.ashx");
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].method, "POST");
    // The body arrives exactly, with nothing re-encoded.
    EXPECT_EQ(seen[0].body, body);
    EXPECT_EQ(seen[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(seen[0].header("Content-Length"), QByteArray::number(body.size()));
    // No Expect header means the body went out without waiting for a 100 Continue reply.
    EXPECT_TRUE(seen[0].header("Expect").isEmpty());
}

TEST_F(HttpClientTest, EmptyPostSendsZeroLength)
{
    platform.setReply("POST", "/api/getlogin", Reply::text(QStringLiteral("ok")));

    // The query travels in the URL while the form body stays empty.
    const auto r = client.postForm(platform.url("/api/getlogin?uid=a&pwd=b"), {}, limits());

    ASSERT_TRUE(r.ok) << qPrintable(r.error);
    const auto seen = platform.requests("/api/getlogin");
    ASSERT_EQ(seen.size(), 1);
    EXPECT_TRUE(seen[0].body.isEmpty());
    // An empty post still states a Content-Length of 0.
    EXPECT_EQ(seen[0].header("Content-Length"), "0");
    EXPECT_EQ(seen[0].rawQuery, "uid=a&pwd=b");
}

TEST_F(HttpClientTest, PostSendsCallerHeaders)
{
    platform.setReply("POST", "/WebService_pellwick.asmx", Reply::xml(QStringLiteral("<r/>")));
    const net::Headers headers {
        {"Content-Type", "application/soap+xml; charset=utf-8"}, {"SOAPAction", "\"http://x/GetHomework\""}};

    const auto r = client.post(platform.url("/WebService_pellwick.asmx"), "<env/>", headers, limits());

    ASSERT_TRUE(r.ok) << qPrintable(r.error);
    const auto seen = platform.requests().first();
    // The caller's Content-Type replaces the form type, and lookups on the recorded request ignore
    // case.
    EXPECT_EQ(seen.header("content-type"), "application/soap+xml; charset=utf-8");
    EXPECT_EQ(seen.header("soapaction"), "\"http://x/GetHomework\"");
    EXPECT_EQ(seen.body, "<env/>");
}

TEST_F(HttpClientTest, UnsafeUrlCharactersAreEncodedAndEncodedOnesKept)
{
    platform.setReply("GET", "/q", Reply::text(QStringLiteral("x")));

    const auto r = client.get(platform.url(QStringLiteral("/q?uid=a b&pwd=中&k=%41|")), limits());

    ASSERT_TRUE(r.ok) << qPrintable(r.error);
    const auto seen = platform.requests("/q").first();
    // The space, the CJK character and | are percent-encoded, while the existing %41 is kept as it
    // is rather than turned into %2541.
    EXPECT_EQ(seen.rawQuery, "uid=a%20b&pwd=%E4%B8%AD&k=%41%7C");
    // Decoding the raw query gives back the original character.
    EXPECT_EQ(seen.queryValue(QStringLiteral("pwd")), QStringLiteral("中"));
}

// setUp configures a fresh platform per case. idleMs is shortened only for the stalled reply, so
// that case waits 300 ms instead of 10 s.
struct FailureCase {
    const char *name;
    std::function<void(TestPlatform &)> setUp;
    long status; // expected status; -1 = any
    int idleMs = kPatientIdleMs;
};

TEST_F(HttpClientTest, FailuresAreReportedWithStatus)
{
    // A stalled or cut-off reply still reports 200, because its status line arrived before the
    // transfer failed.
    const FailureCase cases[] = {
        {"404 from a missing route", [](TestPlatform &) {}, 404},
        {"403 canned", [](TestPlatform &p) { p.setReply("*", "/f", Reply::text(QStringLiteral("no"), 403)); }, 403},
        {"500 fault", [](TestPlatform &p) { p.setFault("/f", Fault::ServerError); }, 500},
        {"stalled reply",
            [](TestPlatform &p) {
                p.setReply("*", "/f", Reply::text(QStringLiteral("never")));
                p.setFault("/f", Fault::Stall);
            },
            200, kStallIdleMs},
        {"cut-off body",
            [](TestPlatform &p) {
                p.setReply("*", "/f", Reply::text(QString(64, QLatin1Char('x'))));
                p.setFault("/f", Fault::CutOff);
            },
            200},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case uses a platform of its own, so earlier routes and faults don't carry over.
        TestPlatform p;
        c.setUp(p);
        // A GET and a form POST must both fail in the same way.
        for (const bool post : {false, true}) {
            const auto r = post ? client.postForm(p.url("/f"), "a=b", limits(c.idleMs))
                                : client.get(p.url("/f"), limits(c.idleMs));
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.status, c.status);
            EXPECT_FALSE(r.error.isEmpty());
        }
    }
}

TEST_F(HttpClientTest, RefusedConnectionFails)
{
    // Nothing listens on this port, so the connect is refused and the status stays 0.
    const int port = unusedLocalPort();
    ASSERT_GT(port, 0);

    const auto r = client.get(QStringLiteral("http://127.0.0.1:%1/x").arg(port), limits());

    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.error.isEmpty());
}

TEST_F(HttpClientTest, SlowButMovingReplySucceeds)
{
    // Five pieces 300 ms apart take at least 1200 ms, longer than the 1000 ms idle limit, but
    // a gap would have to grow by 700 ms to reach it.
    const QByteArray body(1000, 'k');
    platform.addFile("/big.bin", body);
    platform.setFault("/big.bin", Fault::Slow);
    platform.setSlowIntervalMs(300);

    QElapsedTimer took;
    took.start();
    const auto r = client.get(platform.url("/big.bin"), limits(1000));

    EXPECT_TRUE(r.ok) << qPrintable(r.error);
    EXPECT_EQ(r.body, body);
    EXPECT_GT(took.elapsed(), 1000) << "the whole reply outlasted the idle limit";
}

TEST_F(HttpClientTest, RedirectsAreFollowed)
{
    // The redirect answers with 302, as the request below that does not follow it shows.
    platform.setReply("*", "/old", Reply::redirect(platform.url("/new")));
    platform.setReply("GET", "/new", Reply::text(QStringLiteral("moved here")));

    const auto r = client.get(platform.url("/old"), limits());

    ASSERT_TRUE(r.ok) << qPrintable(r.error);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "moved here");
    EXPECT_EQ(platform.requestCount("/new"), 1);

    auto noFollow = limits();
    noFollow.followRedirects = false;
    const auto direct = client.get(platform.url("/old"), noFollow);
    // With following off, the 302 itself is returned and /new is not asked again, so its count
    // stays 1.
    EXPECT_EQ(direct.status, 302);
    EXPECT_EQ(platform.requestCount("/new"), 1);
}

TEST_F(HttpClientTest, KeptAliveConnectionIsReused)
{
    platform.setReply("*", "/a", Reply::text(QStringLiteral("a")));

    for (int i = 0; i < 4; ++i) {
        const auto r
            = i % 2 ? client.postForm(platform.url("/a"), "x=1", limits()) : client.get(platform.url("/a"), limits());
        ASSERT_TRUE(r.ok) << qPrintable(r.error);
        // lastNewConnections counts the connections the last request opened: 1 for the first
        // request, then 0 as the kept-alive one is reused, whatever the method.
        EXPECT_EQ(client.lastNewConnections(), i == 0 ? 1 : 0) << "request " << i;
    }
    EXPECT_EQ(platform.connectionCount(), 1);

    // A failed transfer drops its connection; the next request opens a fresh one.
    platform.setFault("/a", Fault::CutOff, 1);
    EXPECT_FALSE(client.get(platform.url("/a"), limits()).ok);
    EXPECT_TRUE(client.get(platform.url("/a"), limits()).ok);
    // The cut-off connection was dropped, so the platform has seen two connections in all.
    EXPECT_EQ(platform.connectionCount(), 2);
}

// A client made after another ended goes on over the connection that one left, as a cycle's
// new thread does after the last cycle's; one the platform closed meanwhile is replaced
// without a failure, for a post as for a get.
TEST_F(HttpClientTest, ConnectionOutlivesItsClient)
{
    platform.setReply("*", "/a", Reply::text(QStringLiteral("a")));
    {
        net::HttpClient first;
        ASSERT_TRUE(first.get(platform.url("/a"), limits()).ok);
    }
    {
        net::HttpClient second;
        const auto r = second.postForm(platform.url("/a"), "x=1", limits());
        ASSERT_TRUE(r.ok) << qPrintable(r.error);
        // The second client reuses the connection the first one left, so the pool outlives a
        // client.
        EXPECT_EQ(second.lastNewConnections(), 0);
    }
    EXPECT_EQ(platform.connectionCount(), 1);

    const int port = platform.port();
    // Restarting on the same port closes the connection kept from before.
    platform.stop();
    ASSERT_TRUE(platform.start(port));
    for (const bool post : {true, false}) {
        net::HttpClient next;
        const auto r
            = post ? next.postForm(platform.url("/a"), "x=2", limits()) : next.get(platform.url("/a"), limits());
        EXPECT_TRUE(r.ok) << qPrintable(r.error);
        EXPECT_EQ(r.body, "a");
        // The post comes first, finds the kept connection closed and opens one, reported as 1 new
        // connection and no failure. The get then reuses that connection.
        EXPECT_EQ(next.lastNewConnections(), post ? 1 : 0);
    }
    // Four requests reached /a, two before the restart and two after, so the post that met the
    // closed connection was not lost.
    EXPECT_EQ(platform.requestCount("/a"), 4);
}

TEST_F(HttpClientTest, EachThreadHasItsOwnClient)
{
    platform.setReply("GET", "/t", Reply::text(QStringLiteral("t")));
    std::atomic<int> good {0};
    // Each thread stores the address of its forThread client so they can be compared afterwards.
    net::HttpClient *clients[4] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            clients[i] = &net::HttpClient::forThread();
            for (int n = 0; n < 5; ++n)
                good += net::HttpClient::forThread().get(platform.url("/t"), limits()).ok ? 1 : 0;
        });
    }
    for (auto &t : threads)
        t.join();
    // 20 is 4 threads times 5 gets, all of which must succeed while running together.
    EXPECT_EQ(good.load(), 20);
    // Different threads get different clients, and within one thread forThread returns the same
    // one on each call.
    EXPECT_NE(clients[0], clients[1]);
    EXPECT_EQ(&net::HttpClient::forThread(), &net::HttpClient::forThread());
}

TEST_F(HttpClientTest, AbortRequestEndsAStalledTransfer)
{
    std::atomic<bool> arrived {false};
    // The handler runs as the request arrives and sets arrived, and the Stall fault then keeps the
    // reply from coming.
    platform.setHandler("/stall", [&](const testplatform::Request &) {
        arrived = true;
        return Reply::text(QStringLiteral("x"));
    });
    platform.setFault("/stall", Fault::Stall);
    auto options = limits(60000);
    // With a 60 s idle limit only the callback can end the transfer soon, and aborted tells that
    // apart from a timeout.
    options.abortRequested = [&] { return arrived.load(); };

    const auto r = client.get(platform.url("/stall"), options);

    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.aborted);
}

TEST_F(HttpClientTest, ThreadInterruptionEndsATransfer)
{
    QThread *worker = nullptr;
    net::HttpResponse result;
    platform.setHandler("/stall", [&](const testplatform::Request &) {
        worker->requestInterruption(); // as program end asks its workers to stop
        return Reply::text(QStringLiteral("x"));
    });
    platform.setFault("/stall", Fault::Stall);
    // The transfer runs on a QThread of its own, because the handler asks that thread to stop.
    worker = QThread::create([&] { result = net::HttpClient::forThread().get(platform.url("/stall"), limits(60000)); });
    worker->start();
    ASSERT_TRUE(worker->wait(20000));
    delete worker;

    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.aborted);
}

// Each test gets its own temporary folder. entries lists its files, hidden ones too, so any
// leftover temporary file would show.
class GetToFileTest : public HttpClientTest {
protected:
    QTemporaryDir dir;
    QString target() const { return dir.filePath(QStringLiteral("pkg.csw")); }
    QStringList entries() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }
};

TEST_F(GetToFileTest, CompleteReplyReplacesTheFile)
{
    const QByteArray body(200000, 'z');
    platform.addFile("/csw/pkg.csw", body);
    // An older file is written first, so the download has to replace it.
    QFile old(target());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old contents");
    old.close();

    const auto r = client.getToFile(platform.url("/csw/pkg.csw"), target(), limits());

    ASSERT_TRUE(r.ok) << qPrintable(r.error);
    // getToFile writes into the file and leaves body empty, while bytes still counts what was
    // written.
    EXPECT_TRUE(r.body.isEmpty());
    EXPECT_EQ(r.bytes, body.size());
    EXPECT_EQ(readAll(target()), body);
    // Only the target remains, with no temporary or partial file beside it.
    EXPECT_EQ(entries(), QStringList {QStringLiteral("pkg.csw")});
}

TEST_F(GetToFileTest, RedirectedDownloadStoresTheFinalBody)
{
    platform.setReply("GET", "/a.csw", Reply::redirect(platform.url("/b.csw")));
    platform.addFile("/b.csw", "final");

    const auto r = client.getToFile(platform.url("/a.csw"), target(), limits());

    ASSERT_TRUE(r.ok) << qPrintable(r.error);
    // The redirect's own body is not stored, only the final one.
    EXPECT_EQ(readAll(target()), "final");
}

TEST_F(GetToFileTest, FailureLeavesNoFileAndKeepsAnExistingOne)
{
    const struct {
        const char *name;
        std::function<void(TestPlatform &)> setUp;
    } cases[] = {
        {"404", [](TestPlatform &) {}},
        {"500", [](TestPlatform &p) { p.setFault("/f.csw", Fault::ServerError); }},
        {"cut-off",
            [](TestPlatform &p) {
                p.addFile("/f.csw", QByteArray(5000, 'n'));
                p.setFault("/f.csw", Fault::CutOff);
            }},
        {"stalled",
            [](TestPlatform &p) {
                p.addFile("/f.csw", QByteArray(10, 'n'));
                p.setFault("/f.csw", Fault::Stall);
            }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TestPlatform p;
        c.setUp(p);

        // First with no file present: a failure must leave none behind.
        QFile::remove(target());
        auto r = client.getToFile(p.url("/f.csw"), target(), limits(kStallIdleMs));
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(entries().isEmpty()) << qPrintable(entries().join(','));

        // Then with an existing file: a failure must keep its contents and add no other file.
        QFile existing(target());
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("keep me");
        existing.close();
        r = client.getToFile(p.url("/f.csw"), target(), limits(kStallIdleMs));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(readAll(target()), "keep me");
        EXPECT_EQ(entries(), QStringList {QStringLiteral("pkg.csw")});
    }
}

// A write the disk cuts short (here the file-size limit, as a full disk would) names the
// system's reason, never "Unknown error", and leaves nothing behind.
TEST_F(GetToFileTest, DiskRefusingTheWriteNamesTheSystemsReason)
{
    platform.addFile("/big.csw", QByteArray(400000, 'b'));
    // With SIGXFSZ ignored, going past the size limit makes write fail with EFBIG instead of
    // ending the process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit limited = previous;
    // A limit of 100001 bytes lets the 400000-byte body fail partway through.
    limited.rlim_cur = 100001;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const auto r = client.getToFile(platform.url("/big.csw"), target(), limits());
    // The limit and the handler are restored before any assertion runs, so a failing check can't
    // leave them set for later tests.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(r.ok);
    // The message must hold this system's text for EFBIG.
    EXPECT_TRUE(r.error.contains(QString::fromLocal8Bit(std::strerror(EFBIG)))) << qPrintable(r.error);
    EXPECT_TRUE(entries().isEmpty()) << qPrintable(entries().join(','));
}

TEST_F(GetToFileTest, MissingFolderFailsWithoutARequest)
{
    platform.addFile("/x", "x");

    const auto r = client.getToFile(platform.url("/x"), dir.filePath(QStringLiteral("no/such/x")), limits());

    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.isEmpty());
    // A target in a folder that doesn't exist fails before any request is made, so the platform
    // counts none.
    EXPECT_EQ(platform.requestCount(), 0);
}

} // namespace
