/*
 * Tests how the client posts HTTP forms and checks the network, using a local TestPlatform server
 * that records each request it receives. encodeFormBody is checked on its own against a table of
 * bodies and wire bytes. PostHttpForm is then checked end to end: the encoded body, Content-Type,
 * encoded query, the Parameters.txt copy of the last body, a single failure value for every kind
 * of error, and redirects. postFormBody is checked for passing raw bytes through unchanged. The
 * network tests install a counting check with setNetworkCheck and clear it afterwards.
 */
#include "client/data/CommonNet.h"

#include "platform/base/Ansi.h"
#include "tests/support/TempProgramDir.h"
#include "tests/support/TestPlatform.h"

#include <gtest/gtest.h>

using namespace testing_support;
using testplatform::Fault;
using testplatform::Reply;

namespace {

TEST(EncodeFormBodyTest, EncodesTheValueOfTheOneLine)
{
    // From the cases: leading whitespace is trimmed and trailing whitespace kept. Text up to the
    // first '=' passes as it is, and only the value after it is form-encoded: space becomes '+',
    // '=', '&', '~', '%', '+' and UTF-8 bytes become %XX, while letters, digits and "*-._" stay.
    // Example: "a=b=c&d" splits into "a" and "b=c&d", sent as "a=b%3Dc%26d". Text with no '=' is
    // sent unchanged.
    const struct {
        QString body;
        QByteArray wire;
    } cases[] = {
        {QStringLiteral("Data=<?xml version=\"1.0\" encoding=\"utf-8\"?><a>x y</a>"),
            "Data=%3C%3Fxml+version%3D%221.0%22+encoding%3D%22utf-8%22%3F%3E%3Ca%3Ex+y%3C%2Fa%3E"},
        {QString(), ""},
        {QStringLiteral("Data="), "Data="},
        {QStringLiteral("no equals sign <>"), "no equals sign <>"},
        {QStringLiteral("a=b=c&d"), "a=b%3Dc%26d"},
        {QStringLiteral("Data=中"), "Data=%E4%B8%AD"},
        {QStringLiteral("Data=a\r\nb"), "Data=a%0D%0Ab"},
        {QStringLiteral("Data=Az09*-._~%+"), "Data=Az09*-._%7E%25%2B"},
        {QStringLiteral("  Data=x "), "Data=x+"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(encodeFormBody(c.body), c.wire) << qPrintable(c.body);
}

class PostHttpFormTest : public ::testing::Test {
protected:
    // The fields are in the order withDatabase, withLog, so this folder has no database but does
    // have a log.
    TempProgramDir program {TempProgramDir::Options {false, true}};
    TestPlatform platform;

    // The idle timeout is process-wide. Setting it back to zero keeps the 300 ms limit of
    // AnyFailureGivesOne out of other tests.
    void TearDown() override { setFormPostIdleTimeoutMs(0); }
};

TEST_F(PostHttpFormTest, PostsTheEncodedBodyAndReturnsTheReplyAsUtf8)
{
    platform.setReply("POST", "/GetDomain.ashx", Reply::xml(QStringLiteral("<r><Domain>学校</Domain></r>")));
    const QString body = QStringLiteral("Data=<?xml version=\"1.0\" encoding=\"utf-8\"?><a>x y</a>");

    // The '<' and '>' in the query must arrive percent-encoded in rawQuery, while the body gets
    // form encoding.
    const QString reply = PostHttpForm(platform.url("/GetDomain.ashx?data=<SchoolDomain>"), body);

    EXPECT_EQ(reply, QStringLiteral("<r><Domain>学校</Domain></r>"));
    const auto seen = platform.requests("/GetDomain.ashx");
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(seen[0].body, "Data=%3C%3Fxml+version%3D%221.0%22+encoding%3D%22utf-8%22%3F%3E%3Ca%3Ex+y%3C%2Fa%3E");
    // Decoding the wire body on the server gives back the value after "Data=". mid(5) skips those
    // five characters.
    EXPECT_EQ(seen[0].formValue(QStringLiteral("Data")), body.mid(5));
    EXPECT_EQ(seen[0].rawQuery, "data=%3CSchoolDomain%3E");
}

TEST_F(PostHttpFormTest, ParametersFileHoldsTheLastBody)
{
    platform.setReply("POST", "/p", Reply::text(QStringLiteral("ok")));
    // The file is replaced whole, so nothing of this longer, older body may survive the next
    // write.
    program.writeFile(QStringLiteral("Parameters.txt"), "an older, longer body\r\n");

    EXPECT_EQ(PostHttpForm(platform.url("/p"), QStringLiteral("Data=中")), QStringLiteral("ok"));
    // The last body is stored in the platform's ANSI encoding with CRLF after it.
    EXPECT_EQ(program.readFile(QStringLiteral("Parameters.txt")), base::toAnsi(QStringLiteral("Data=中\r\n")));

    EXPECT_EQ(PostHttpForm(platform.url("/p"), QString()), QStringLiteral("ok"));
    // An empty body still rewrites the file, to a bare CRLF, and is posted empty.
    EXPECT_EQ(program.readFile(QStringLiteral("Parameters.txt")), "\r\n");
    EXPECT_TRUE(platform.requests().last().body.isEmpty());
}

TEST_F(PostHttpFormTest, AnyFailureGivesOne)
{
    // Every case fails; a short limit only ends the stalled one sooner.
    setFormPostIdleTimeoutMs(300);
    const struct {
        const char *name;
        std::function<QString(TestPlatform &)> setUp; // returns the URL to post to
    } cases[] = {
        {"refused", [](TestPlatform &) { return QStringLiteral("http://127.0.0.1:%1/p").arg(unusedLocalPort()); }},
        {"404", [](TestPlatform &p) { return p.url("/missing"); }},
        {"500",
            [](TestPlatform &p) {
                p.setFault("/p", Fault::ServerError);
                return p.url("/p");
            }},
        {"stalled",
            [](TestPlatform &p) {
                p.setReply("POST", "/p", Reply::text(QStringLiteral("late")));
                p.setFault("/p", Fault::Stall);
                return p.url("/p");
            }},
        {"cut off",
            [](TestPlatform &p) {
                p.setReply("POST", "/p", Reply::text(QStringLiteral("0123456789")));
                p.setFault("/p", Fault::CutOff);
                return p.url("/p");
            }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own server, so a fault set in one case cannot reach the next. The
        // fixture's platform is not used here.
        TestPlatform p;
        const QString url = c.setUp(p);
        // Refusal, 404, 500, a stall and a cut-off reply all yield the string "1", never partial
        // text or an empty string.
        EXPECT_EQ(PostHttpForm(url, QStringLiteral("a=b")), QStringLiteral("1"));
    }
}

TEST_F(PostHttpFormTest, FollowsRedirects)
{
    // The POST is redirected to a path that answers any method. The reply text, including the
    // characters around the JSON, comes back unchanged.
    platform.setReply("POST", "/api/getlogin", Reply::redirect(platform.url("/api/v2/getlogin")));
    platform.setReply("*", "/api/v2/getlogin", Reply::text(QStringLiteral("x{\"status\":\"0\"}x")));

    EXPECT_EQ(
        PostHttpForm(platform.url("/api/getlogin?uid=s1&pwd=p"), QString()), QStringLiteral("x{\"status\":\"0\"}x"));
}

TEST_F(PostHttpFormTest, RawBodyGoesUnchanged)
{
    // The data layer's posts arrive already percent-encoded and must not be encoded twice.
    platform.setReply("POST", "/Upload.ashx", Reply::text(QStringLiteral("<r>0</r>")));
    const QByteArray raw = "Data=%3C?xml%20version=\"1.0\"?%3E%3CUpload%3Ea+b&c%3C/Upload%3E";

    // postFormBody takes bytes and reports success through ok, with error holding the reason.
    const auto r = postFormBody(platform.url("/Upload.ashx"), raw);

    ASSERT_TRUE(r.ok) << qPrintable(r.error);
    EXPECT_EQ(platform.requests().first().body, raw);
    EXPECT_EQ(platform.requests().first().header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST(NetworkCheckTest, BothStatesComeFromTheInjectedCheck)
{
    int calls = 0;
    // Each pass installs a check that reports the given state and counts how often it is asked.
    // calls is reset first so each pass counts alone.
    for (const bool up : {true, false}) {
        calls = 0;
        setNetworkCheck([&] {
            ++calls;
            return up;
        });
        EXPECT_EQ(IsInternetStateConnected(), up);
        EXPECT_EQ(IsInternetConnected(), up);
        EXPECT_EQ(CheckNetworkAvailable(), up);
        EXPECT_EQ(calls, up ? 4 : 3); // the second question is skipped once the first says no
    }
    // With the check cleared, CheckNetworkAvailable must agree with hasUsableNetworkInterface.
    setNetworkCheck({});
    EXPECT_EQ(CheckNetworkAvailable(), hasUsableNetworkInterface());
}

} // namespace
