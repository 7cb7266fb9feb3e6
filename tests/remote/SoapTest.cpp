/*
 * Tests net::SoapClient, a SOAP 1.2 client, against an in-process TestPlatform server, and tests
 * the WebService_pellwickSoap wrapper built on it. A call turns an operation name and one text
 * parameter into an escaped document-style envelope, which it POSTs to kPath. The server records
 * every request, so tests can read back its method, headers and body; handlers, canned replies or
 * injected faults decide the answer. parseSoapReply is tested on its own for how a reply body maps
 * to the ok, fault, text and error fields. The proxy tests check that each typed operation
 * forwards its own name through invoke, how the endpoint is chosen, and that an installed factory
 * replaces the proxy.
 */
#include "client/remote/WebService_pellwickSoap.h"
#include "platform/net/SoapClient.h"

#include "tests/support/TestPlatform.h"
#include "tools/testplatform/SoapService.h"

#include <pugixml.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace testing_support;
using testplatform::Fault;
using testplatform::Reply;
using testplatform::Request;

namespace {

// The action in Content-Type and the xmlns of the operation element both come from this value, as
// the expected request strings below show.
const QString kNamespace = QStringLiteral("http://tempuri.org/");
const QString kPath = QStringLiteral("/WebService_pellwick.asmx");

// A reply that comes at all comes well within the default, even on a loaded machine; only
// tests of a silent service shorten it.
net::SoapOptions limits(int idleMs = 10000)
{
    // Connecting may take at most 2 s, and the reply may go idle for idleMs (10 s by default).
    // SilentServiceTimesOut passes 200 so that a stalled reply fails quickly.
    net::SoapOptions o;
    o.connectTimeoutMs = 2000;
    o.idleTimeoutMs = idleMs;
    return o;
}

Reply soapReply(const QByteArray &body, int status = 200)
{
    // Every reply built here carries the SOAP 1.2 content type. The status defaults to 200; tests
    // pass 500 or 503 to show that a non-success status fails even when the body holds a result
    // envelope.
    Reply r = Reply::bytes(body, "application/soap+xml; charset=utf-8");
    r.status = status;
    return r;
}

// The text of the request's parameter element, as a server would read it.
QString requestParameter(const QByteArray &body)
{
    // parse_ws_pcdata keeps text nodes that hold only whitespace, so a parameter of three spaces
    // reads back as three spaces and not as nothing.
    pugi::xml_document doc;
    if (!doc.load_buffer(body.constData(), size_t(body.size()), pugi::parse_default | pugi::parse_ws_pcdata))
        return QStringLiteral("<unparsable>");
    // Walks from the Envelope to the Body, then to the operation element, then to its XML child.
    // If any step is missing, text().get() yields an empty string, so an absent or empty parameter
    // reads as an empty QString.
    return QString::fromUtf8(doc.document_element().first_child().first_child().child("XML").text().get());
}

// A service that hands every request's text back as the result of its operation.
Reply echo(const Request &request)
{
    pugi::xml_document doc;
    // The parse result is not checked. An unparsable body leaves an empty document, and the
    // first_child chain below then gives an empty operation name.
    doc.load_buffer(request.body.constData(), size_t(request.body.size()));
    // The operation is the first element inside the Body, so a GetHomework request is answered
    // with a GetHomework response envelope that the client can read.
    const QString operation = QString::fromUtf8(doc.document_element().first_child().first_child().name());
    return soapReply(net::soapResponseEnvelope(kNamespace, operation, requestParameter(request.body)));
}

class SoapTest : public ::testing::Test {
protected:
    TestPlatform platform;
    // Built once per test against the fixture's platform and the default limits. Tests that need
    // another endpoint or other limits build their own SoapClient.
    net::SoapClient client {platform.url(kPath), kNamespace, limits()};
};

TEST_F(SoapTest, RequestIsADocumentStyleSoap12Envelope)
{
    platform.setHandler(kPath, echo);
    const QString xml = QStringLiteral("<GetHomework><UserId>yz_7&\"a'</UserId><Title>作业 > 1</Title></GetHomework>");

    // The parameter is raw XML text, and the client sends it as escaped element text. The expected
    // body below therefore shows ampersand, quotes and angle brackets as entities, while the
    // non-ASCII title stays as UTF-8.
    const net::SoapResult r = client.call(QStringLiteral("GetHomework"), QStringLiteral("XML"), xml);

    ASSERT_TRUE(r.ok) << qPrintable(r.error);
    const auto seen = platform.requests(kPath);
    // Exactly one request must reach the server, so the client makes no retry and no second round
    // trip.
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].header("Content-Type"),
        "application/soap+xml; charset=utf-8; action=\"http://tempuri.org/GetHomework\"");
    // SOAP 1.2 carries the action as a parameter of Content-Type, so no separate SOAPAction header
    // may appear.
    EXPECT_TRUE(seen[0].header("SOAPAction").isEmpty()); // SOAP 1.1 only
    EXPECT_EQ(seen[0].body,
        QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                       "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
                       "<GetHomework xmlns=\"http://tempuri.org/\"><XML>"
                       "&lt;GetHomework&gt;&lt;UserId&gt;yz_7&amp;&quot;a&apos;&lt;/UserId&gt;"
                       "&lt;Title&gt;作业 &gt; 1&lt;/Title&gt;&lt;/GetHomework&gt;"
                       "</XML></GetHomework></soap:Body></soap:Envelope>")
            .toUtf8());
    // The echo hands the parameter back unescaped, so equality with xml shows that request
    // escaping and reply unescaping undo each other.
    EXPECT_EQ(r.text, xml);
    EXPECT_EQ(r.httpStatus, 200);
}

TEST_F(SoapTest, TextRoundTripsThroughTheService)
{
    platform.setHandler(kPath, echo);
    // The cases are markup with CDATA inside it, CR/LF with a tab, whitespace only, a character
    // outside the basic plane (a surrogate pair in QString), and a null string.
    const QString texts[] = {
        QStringLiteral("<R><Name>张三&李四</Name><Note>\"引号\" 'x' <![CDATA[a]]></Note></R>"),
        QStringLiteral("line one\r\nline two\ttab\n"), // a carriage return must survive
        QStringLiteral("   "),
        QStringLiteral("𠀀 outside the basic plane"),
        QString(),
    };
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        const net::SoapResult r = client.call(QStringLiteral("GetQuestions"), QStringLiteral("XML"), text);
        // ASSERT stops the test at the first text that fails, and SCOPED_TRACE names that text.
        ASSERT_TRUE(r.ok) << qPrintable(r.error);
        // Checks both directions: the value the server parsed out of the request, and the value
        // the client parsed out of the reply.
        EXPECT_EQ(requestParameter(platform.requests(kPath).last().body), text);
        EXPECT_EQ(r.text, text);
    }
}

TEST_F(SoapTest, TextXmlCannotCarryIsRefusedWithoutARequest)
{
    // These are three strings XML 1.0 cannot hold: control character U+0001, a lone high
    // surrogate, and the noncharacter U+FFFF. The literal is split because "\x01b" would be read
    // as a single hex escape.
    for (const QString &text : {QStringLiteral("a\x01"
                                               "b"),
             QString(QChar(0xD800)), QString(QChar(0xFFFF))}) {
        const net::SoapResult r = client.call(QStringLiteral("GetHomework"), QStringLiteral("XML"), text);
        EXPECT_FALSE(r.ok);
        // The error names the operation, so a caller's log shows which call was refused.
        EXPECT_TRUE(r.error.contains(QLatin1String("GetHomework")));
    }
    // A request count of zero after all three cases shows that each refusal happens before
    // anything is sent.
    EXPECT_EQ(platform.requestCount(), 0);
}

// The sample platform's service reads each request as the platform does: a request that is
// no document is answered with a SOAP fault (status 500) without reaching its operation, and
// so is one whose operation cannot read a value; the client takes both as failed calls.
// Escaped values read back as they were.
TEST_F(SoapTest, SamplePlatformRefusesARequestThatIsNoDocument)
{
    // install attaches a SoapService to the platform. add registers one handler per operation, and
    // the handler receives the decoded parameter text.
    const std::shared_ptr<testplatform::SoapService> service = testplatform::SoapService::install(platform);
    std::mutex mutex;
    QStringList passwords;
    // The mutex guards passwords between the handler, which the platform calls, and the final
    // check below, which reads it under the same lock.
    service->add(QStringLiteral("GetHomework"), [&](const QString &xml) {
        // Throwing SoapFault is how a handler refuses a value. The fault's text then has to appear
        // in the client's error, as the last case checks.
        if (testplatform::requestValue(xml, "BeginDate") == QLatin1String("x"))
            throw testplatform::SoapFault {QStringLiteral("BeginDate is no date")};
        const std::lock_guard<std::mutex> lock(mutex);
        passwords << testplatform::requestValue(xml, "PassWord");
        return QStringLiteral("<R><Result>0</Result></R>");
    });
    struct Case {
        const char *name;
        QString xml;
        QString refusal; // empty: answered
    };
    // The error text the service gives for every request it cannot parse as XML.
    const QString noDocument = QStringLiteral("the request is no XML document");
    // Only the first case reaches the line that records a password. A bare ampersand or less-than,
    // an unclosed element and empty text all fail to parse. The BeginDate case reaches the
    // operation but throws.
    const Case cases[] = {
        {"escaped values", QStringLiteral("<H><PassWord>a&amp;b&lt;c&quot;1&apos;</PassWord></H>"), {}},
        {"a bare ampersand", QStringLiteral("<H><PassWord>a&b</PassWord></H>"), noDocument},
        {"a bare less-than", QStringLiteral("<H><PassWord>a<b</PassWord></H>"), noDocument},
        {"an element left open", QStringLiteral("<H><PassWord>x</PassWord>"), noDocument},
        {"no text", QString(), noDocument},
        {"a value the operation cannot read", QStringLiteral("<H><BeginDate>x</BeginDate></H>"),
            QStringLiteral("BeginDate is no date")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const net::SoapResult r = client.call(QStringLiteral("GetHomework"), QStringLiteral("XML"), c.xml);
        // ok must be true exactly when no refusal is expected. The streamed error explains an
        // unexpected outcome either way.
        EXPECT_EQ(r.ok, c.refusal.isEmpty()) << qPrintable(r.error);
        if (!c.refusal.isEmpty()) {
            EXPECT_TRUE(r.fault);
            EXPECT_EQ(r.httpStatus, 500);
            EXPECT_TRUE(r.error.contains(c.refusal)) << qPrintable(r.error);
        }
    }
    const std::lock_guard<std::mutex> lock(mutex);
    // A single recorded password shows that every refused request stopped before that line. It
    // also shows the first case's entities were decoded exactly once, so a&amp;b arrives as a&b.
    EXPECT_EQ(passwords, QStringList({QStringLiteral("a&b<c\"1'")}));
}

// The SOAP 1.2 envelope namespace. envelope() uses it unless a case passes the SOAP 1.1 namespace
// instead.
const char kEnv12[] = "http://www.w3.org/2003/05/soap-envelope";

QByteArray envelope(
    const QString &bodyContent, const QString &prefix = QStringLiteral("soap"), const char *envNamespace = kEnv12)
{
    // %1 is the prefix, %2 the envelope namespace and %3 the raw Body content. xsi is declared so
    // that the nil case can use xsi:nil.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                          "<%1:Envelope xmlns:%1=\"%2\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
                          "<%1:Body>%3</%1:Body></%1:Envelope>")
        .arg(prefix, QLatin1String(envNamespace), bodyContent)
        .toUtf8();
}

TEST(SoapReplyTest, ResultTextIsUnwrapped)
{
    struct Case {
        const char *name;
        QByteArray body;
        QString expected;
    };
    // The result element is the operation name plus "Result". It is found by local name whatever
    // its prefix or namespace, even when its parent is not a Response element. Its text is decoded
    // once, so "&amp;amp;" comes out as "&amp;", while CDATA is taken as written.
    const Case cases[] = {
        {"escaped XML in the default namespace",
            envelope(QStringLiteral("<GetHomeworkResponse xmlns=\"http://tempuri.org/\"><GetHomeworkResult>"
                                    "&lt;GetHomework&gt;&lt;Result&gt;0&lt;/Result&gt;&lt;Title&gt;a &amp;amp; b"
                                    "&lt;/Title&gt;&lt;/GetHomework&gt;</GetHomeworkResult></GetHomeworkResponse>")),
            QStringLiteral("<GetHomework><Result>0</Result><Title>a &amp; b</Title></GetHomework>")},
        {"prefixed result element",
            envelope(
                QStringLiteral("<ns1:GetHomeworkResponse xmlns:ns1=\"http://tempuri.org/\">"
                               "<ns1:GetHomeworkResult>&lt;r/&gt;</ns1:GetHomeworkResult></ns1:GetHomeworkResponse>")),
            QStringLiteral("<r/>")},
        {"CDATA with Chinese and an entity left as written",
            envelope(QStringLiteral("<GetHomeworkResponse><GetHomeworkResult><![CDATA[<T>数学 &amp;</T>]]>"
                                    "</GetHomeworkResult></GetHomeworkResponse>")),
            QStringLiteral("<T>数学 &amp;</T>")},
        {"text and CDATA pieces joined in order",
            envelope(QStringLiteral("<GetHomeworkResponse><GetHomeworkResult>&lt;a&gt;<![CDATA[中]]>&#25991;&lt;/a&gt;"
                                    "</GetHomeworkResult></GetHomeworkResponse>")),
            QStringLiteral("<a>中文</a>")},
        {"other envelope prefix, SOAP 1.1 namespace",
            envelope(QStringLiteral("<m:GetHomeworkResponse xmlns:m=\"urn:x\"><m:GetHomeworkResult>1"
                                    "</m:GetHomeworkResult></m:GetHomeworkResponse>"),
                QStringLiteral("env"), "http://schemas.xmlsoap.org/soap/envelope/"),
            QStringLiteral("1")},
        {"whitespace kept", envelope(QStringLiteral("<X><GetHomeworkResult>  </GetHomeworkResult></X>")),
            QStringLiteral("  ")},
        {"nil result", envelope(QStringLiteral("<X><GetHomeworkResult xsi:nil=\"true\"/></X>")), QString()},
        {"no result element", envelope(QStringLiteral("<GetHomeworkResponse xmlns=\"http://tempuri.org/\"/>")),
            QString()},
        {"a longer name ending alike is not the result",
            envelope(QStringLiteral("<X><XGetHomeworkResult>no</XGetHomeworkResult>"
                                    "<GetHomeworkResult>yes</GetHomeworkResult></X>")),
            QStringLiteral("yes")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The operation name tells parseSoapReply which Result element to read. A nil result and a
        // missing one both count as success with empty text.
        const net::SoapResult r = net::parseSoapReply(c.body, QStringLiteral("GetHomework"));
        EXPECT_TRUE(r.ok) << qPrintable(r.error);
        EXPECT_FALSE(r.fault);
        EXPECT_EQ(r.text, c.expected);
    }
}

TEST(SoapReplyTest, BadRepliesAreFailures)
{
    struct Case {
        const char *name;
        QByteArray body;
        bool fault;
        const char *errorPart;
    };
    // A fault sets fault and puts "code: reason" into the error. Other bad bodies fail without
    // fault: "not XML" for unparsable or empty input, and "not a SOAP envelope" when the root is
    // not an envelope or has no Body.
    const Case cases[] = {
        {"SOAP 1.2 fault", net::soapFaultEnvelope(QStringLiteral("soap:Receiver"), QStringLiteral("服务器错误")), true,
            "soap:Receiver: 服务器错误"},
        {"SOAP 1.1 fault",
            envelope(QStringLiteral("<env:Fault><faultcode>env:Server</faultcode><faultstring>boom</faultstring>"
                                    "</env:Fault>"),
                QStringLiteral("env"), "http://schemas.xmlsoap.org/soap/envelope/"),
            true, "env:Server: boom"},
        {"not XML", "<html><body>Service Unavailable", false, "not XML"},
        {"XML but no envelope", "<GetHomeworkResult>1</GetHomeworkResult>", false, "not a SOAP envelope"},
        {"envelope without body", "<s:Envelope xmlns:s=\"urn:s\"/>", false, "not a SOAP envelope"},
        {"empty", "", false, "not XML"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const net::SoapResult r = net::parseSoapReply(c.body, QStringLiteral("GetHomework"));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.fault, c.fault);
        // None of these failures carries any result text.
        EXPECT_TRUE(r.text.isEmpty());
        EXPECT_TRUE(r.error.contains(QString::fromUtf8(c.errorPart))) << qPrintable(r.error);
    }
}

TEST_F(SoapTest, TransportAndServiceFailuresAreReported)
{
    struct Case {
        const char *name;
        std::function<void(TestPlatform &)> setUp;
        long status;
        bool fault;
    };
    // httpStatus keeps the received status even on failure, and fault is set whenever the body is
    // a fault envelope, whatever the status. The 404 case sets nothing up and expects the
    // platform's 404 for an unknown path.
    const Case cases[] = {
        {"fault with status 500",
            [](TestPlatform &p) {
                p.setReply("POST", kPath,
                    soapReply(net::soapFaultEnvelope(QStringLiteral("soap:Receiver"), QStringLiteral("boom")), 500));
            },
            500, true},
        {"fault with status 200",
            [](TestPlatform &p) {
                p.setReply("POST", kPath,
                    soapReply(net::soapFaultEnvelope(QStringLiteral("soap:Sender"), QStringLiteral("bad"))));
            },
            200, true},
        {"plain 500", [](TestPlatform &p) { p.setFault(kPath, Fault::ServerError); }, 500, false},
        {"500 with a result envelope is no success",
            [](TestPlatform &p) {
                p.setReply("POST", kPath,
                    soapReply(net::soapResponseEnvelope(kNamespace, QStringLiteral("GetHomework"), QStringLiteral("0")),
                        503));
            },
            503, false},
        {"404", [](TestPlatform &) {}, 404, false},
        {"redirect is not followed",
            [](TestPlatform &p) { p.setReply("POST", kPath, Reply::redirect(p.url(QStringLiteral("/elsewhere")))); },
            302, false},
        {"HTML page with 200",
            [](TestPlatform &p) {
                p.setReply("POST", kPath, Reply::bytes("<html><body>login</body></html>", "text/html"));
            },
            200, false},
        {"body cut off",
            [](TestPlatform &p) {
                p.setReply("POST", kPath,
                    soapReply(net::soapResponseEnvelope(
                        kNamespace, QStringLiteral("GetHomework"), QString(200, QLatin1Char('x')))));
                // This case still expects status 200, so the cut falls after the status line, in
                // the middle of the 200-character result.
                p.setFault(kPath, Fault::CutOff);
            },
            200, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh TestPlatform and client, so a reply or fault set in one case
        // cannot carry into the next.
        TestPlatform p;
        c.setUp(p);
        const net::SoapClient soap(p.url(kPath), kNamespace, limits());

        const net::SoapResult r
            = soap.call(QStringLiteral("GetHomework"), QStringLiteral("XML"), QStringLiteral("<a/>"));

        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.httpStatus, c.status);
        EXPECT_EQ(r.fault, c.fault);
        EXPECT_TRUE(r.text.isEmpty());
        // Every failure here starts its error with the operation name and ": ".
        EXPECT_TRUE(r.error.startsWith(QLatin1String("GetHomework: "))) << qPrintable(r.error);
    }
}

TEST(SoapTransportTest, RefusedConnectionFails)
{
    // unusedLocalPort gives a port nothing listens on. A value of 0 or less means no port was
    // found, and the test stops there.
    const int port = unusedLocalPort();
    ASSERT_GT(port, 0);
    const net::SoapClient soap(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(kPath), kNamespace, limits());

    const net::SoapResult r = soap.call(QStringLiteral("GetHomework"), QStringLiteral("XML"), QStringLiteral("<a/>"));

    EXPECT_FALSE(r.ok);
    // httpStatus stays 0 when no response arrived at all.
    EXPECT_EQ(r.httpStatus, 0);
    EXPECT_FALSE(r.error.isEmpty());
}

TEST_F(SoapTest, SilentServiceTimesOut)
{
    // A service that never answers (the handler holds until the test lets it go) and one
    // that sends its headers and then nothing: both end at the idle limit.
    std::promise<void> release;
    // The future is shared so that the copy captured by the handler can wait on it. The 30 s bound
    // limits how long the handler blocks if release is never set.
    std::shared_future<void> released = release.get_future().share();
    platform.setHandler(QStringLiteral("/hung.asmx"), [released](const Request &) {
        released.wait_for(std::chrono::seconds(30));
        return Reply::text(QStringLiteral("late"));
    });
    platform.setReply("POST", kPath,
        soapReply(net::soapResponseEnvelope(kNamespace, QStringLiteral("GetHomework"), QStringLiteral("0"))));
    // The stored reply is set first and the Stall fault is then set on the same path. Per the
    // test's comment, this sends headers and then nothing.
    platform.setFault(kPath, Fault::Stall);

    for (const QString &path : {QStringLiteral("/hung.asmx"), kPath}) {
        SCOPED_TRACE(path.toStdString());
        // Both paths use an idle limit of 200 ms, far below the 30 s the hung handler would wait.
        const net::SoapClient soap(platform.url(path), kNamespace, limits(200));
        const net::SoapResult r
            = soap.call(QStringLiteral("GetHomework"), QStringLiteral("XML"), QStringLiteral("<a/>"));
        EXPECT_FALSE(r.ok);
        // The error quotes the idle limit in milliseconds, here the 200 passed to limits().
        EXPECT_TRUE(r.error.contains(QLatin1String("no data for 200 ms"))) << qPrintable(r.error);
    }
    // Lets the hung handler return now instead of after its 30 s wait, before the fixture's
    // platform is destroyed.
    release.set_value();
}

// Every operation by its method, in slot order.
using Operation = net::SoapResult (WebService_pellwickSoap::*)(const QString &);
// One row per slot. The order must match WebService_pellwickSoap::operationNames, which the test
// below checks index by index.
struct OperationRow {
    const char *name;
    Operation method;
};
const OperationRow kOperations[] = {
    {"UrlLogon", &WebService_pellwickSoap::UrlLogon},
    {"UpdateUserInfo", &WebService_pellwickSoap::UpdateUserInfo},
    {"UpdatePassWord", &WebService_pellwickSoap::UpdatePassWord},
    {"UpdateSubVersion", &WebService_pellwickSoap::UpdateSubVersion},
    {"GetCoursewareVersionsInfo", &WebService_pellwickSoap::GetCoursewareVersionsInfo},
    {"GetHomework", &WebService_pellwickSoap::GetHomework},
    {"GetExaminationPaper", &WebService_pellwickSoap::GetExaminationPaper},
    {"GetCourseWareList", &WebService_pellwickSoap::GetCourseWareList},
    {"GetRecommandation", &WebService_pellwickSoap::GetRecommandation},
    {"GetAnnouncement", &WebService_pellwickSoap::GetAnnouncement},
    {"GetQuestions", &WebService_pellwickSoap::GetQuestions},
    {"GetStuStudyInfo", &WebService_pellwickSoap::GetStuStudyInfo},
    {"ParentRegion", &WebService_pellwickSoap::ParentRegion},
    {"AppLoginOn", &WebService_pellwickSoap::AppLoginOn},
    {"P_Related_Userid", &WebService_pellwickSoap::P_Related_Userid},
    {"GetStuTopTenTest", &WebService_pellwickSoap::GetStuTopTenTest},
    {"GetStuAbilityTable", &WebService_pellwickSoap::GetStuAbilityTable},
    {"GetStuKnowledge", &WebService_pellwickSoap::GetStuKnowledge},
    {"ParentSettings", &WebService_pellwickSoap::ParentSettings},
    {"ParentUpassWord", &WebService_pellwickSoap::ParentUpassWord},
    {"ParentInfoSave", &WebService_pellwickSoap::ParentInfoSave},
    {"ParentSubmitMessage", &WebService_pellwickSoap::ParentSubmitMessage},
    {"GetNewMessWTeacher", &WebService_pellwickSoap::GetNewMessWTeacher},
    {"GetKeyPointCSW", &WebService_pellwickSoap::GetKeyPointCSW},
    {"Teacher_GetNotice", &WebService_pellwickSoap::Teacher_GetNotice},
    {"Teacher_GetMessFromPS", &WebService_pellwickSoap::Teacher_GetMessFromPS},
    {"TeacherSettings", &WebService_pellwickSoap::TeacherSettings},
    {"BZR_PublishNotice", &WebService_pellwickSoap::BZR_PublishNotice},
    {"Teacher_ReplyStudent", &WebService_pellwickSoap::Teacher_ReplyStudent},
    {"BZR_ReplyParent", &WebService_pellwickSoap::BZR_ReplyParent},
    {"TSettings", &WebService_pellwickSoap::TSettings},
    {"TGetHomeWork", &WebService_pellwickSoap::TGetHomeWork},
    {"TPublishHomeWork", &WebService_pellwickSoap::TPublishHomeWork},
    {"TGetClass", &WebService_pellwickSoap::TGetClass},
    {"TGetStudent", &WebService_pellwickSoap::TGetStudent},
    {"TGetNormalTest", &WebService_pellwickSoap::TGetNormalTest},
};

// Replaces invoke, the single call that every typed operation is expected to go through. It
// records "operation|XML" and answers ok with the operation name as text, without touching the
// network.
class RecordingService : public WebService_pellwickSoap {
public:
    QStringList calls;
    net::SoapResult invoke(const QString &operation, const QString &XML) override
    {
        calls << operation + QLatin1Char('|') + XML;
        net::SoapResult r;
        r.ok = true;
        r.text = operation;
        return r;
    }
};

TEST(WebServiceTest, EveryOperationForwardsItsOwnNameInSlotOrder)
{
    // The table and operationNames must have the same length, or some slot would go unchecked.
    ASSERT_EQ(std::size(kOperations), WebService_pellwickSoap::operationNames.size());
    RecordingService service;
    QStringList expected;
    for (size_t i = 0; i < std::size(kOperations); ++i) {
        const OperationRow &row = kOperations[i];
        // The failure message counts slots from 1, so index 0 is reported as slot 1.
        EXPECT_STREQ(WebService_pellwickSoap::operationNames[i], row.name) << "slot " << i + 1;
        // Each call gets its own parameter, for example <x n="3"/> at index 3. A method that
        // passed on some other text would then show up in calls.
        const QString xml = QStringLiteral("<x n=\"%1\"/>").arg(i);
        // .* calls the member pointer on service, and the returned text is the operation name that
        // invoke received.
        EXPECT_EQ((service.*row.method)(xml).text, QString::fromLatin1(row.name));
        expected << QString::fromLatin1(row.name) + QLatin1Char('|') + xml;
    }
    // calls in table order shows that each method made one invoke call, with its own name and its
    // argument unchanged.
    EXPECT_EQ(service.calls, expected);
}

TEST_F(SoapTest, ProxyCallsTheFixedEndpointWithTheOperationsAction)
{
    platform.setHandler(kPath, echo);
    // The variable is set only around the factory call made with an empty URL, so the base URL
    // must come from it. The fixed kPath must then be appended for the echo handler to answer.
    qputenv("CORVELLO_PLATFORM", platform.baseUrl().toUtf8());
    const std::unique_ptr<WebService_pellwickSoap> service = GetWebService_pellwickSoap({}, limits());
    qunsetenv("CORVELLO_PLATFORM");

    const net::SoapResult r = service->GetCourseWareList(QStringLiteral("<GetCourseWareList/>"));

    ASSERT_TRUE(r.ok) << qPrintable(r.error);
    EXPECT_EQ(r.text, QStringLiteral("<GetCourseWareList/>"));
    const auto seen = platform.requests(kPath);
    ASSERT_EQ(seen.size(), 1);
    // The request arrives on kPath even though only the base URL was supplied.
    EXPECT_EQ(seen[0].path, kPath);
    EXPECT_EQ(seen[0].header("Content-Type"),
        "application/soap+xml; charset=utf-8; action=\"http://tempuri.org/GetCourseWareList\"");
}

TEST_F(SoapTest, WorkerThreadsCallThroughTheirOwnProxies)
{
    platform.setHandler(kPath, echo);
    constexpr int kThreads = 4;
    std::vector<net::SoapResult> results(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // Each thread builds its own proxy. i is captured by value because the loop variable
        // changes; results and platform are captured by reference.
        threads.emplace_back([&, i] {
            const auto service = GetWebService_pellwickSoap(platform.url(kPath), limits());
            // Five calls per thread, stopping after the first failure so that results[i] keeps
            // that failure's error. On success it holds call number 4.
            for (int n = 0; n < 5 && (n == 0 || results[size_t(i)].ok); ++n)
                results[size_t(i)] = service->GetHomework(QStringLiteral("<t>%1-%2</t>").arg(i).arg(n));
        });
    }
    for (auto &t : threads)
        t.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_TRUE(results[size_t(i)].ok) << qPrintable(results[size_t(i)].error);
        // Thread 2, for example, must get <t>2-4</t>, so each thread receives its own fifth reply
        // and none from another thread.
        EXPECT_EQ(results[size_t(i)].text, QStringLiteral("<t>%1-4</t>").arg(i));
    }
    // With 4 threads of 5 calls each, the server must see exactly 20 requests.
    EXPECT_EQ(platform.requestCount(kPath), kThreads * 5);
}

TEST(WebServiceTest, InstalledFactoryStandsInForTheProxy)
{
    // setWebServiceFactory returns the factory it replaces. That factory is put back right after
    // the one call, so later proxies are built by it again.
    const WebServiceFactory previous = setWebServiceFactory(
        [](const QString &, const net::SoapOptions &) { return std::make_unique<RecordingService>(); });

    const auto service = GetWebService_pellwickSoap();
    const net::SoapResult r = service->GetAnnouncement(QStringLiteral("<a/>"));
    setWebServiceFactory(previous);

    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.text, QStringLiteral("GetAnnouncement"));
    // The returned object is the RecordingService the factory made, so the factory was used for
    // this proxy.
    EXPECT_NE(dynamic_cast<RecordingService *>(service.get()), nullptr);
    // Once the previous factory is back, a fresh GetWebService_pellwickSoap yields a
    // WebServiceProxy again.
    EXPECT_NE(dynamic_cast<WebServiceProxy *>(GetWebService_pellwickSoap().get()), nullptr);
}

} // namespace
