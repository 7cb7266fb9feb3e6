/*
 * Points the client at a local test platform for one test: the environment variable, the server
 * addresses in SysParams and the signed-in user's globals are set before the data module is made.
 * Helpers run statements on a connection of the fixture's own, opened on first use, build course
 * packages in memory, and serve SOAP operations by name while reading back what was asked. The
 * destructor undoes this in reverse: data module, connection, globals, then the variable's
 * previous value.
 */
#include "tests/support/SyncFixture.h"

#include "client/data/Global.h"
#include "platform/base/Ansi.h"
#include "platform/base/JetDate.h"
#include "platform/compose/PackageWriter.h"
#include "platform/db/Recordset.h"
#include "platform/net/SoapClient.h"
#include "platform/win/Application.h"

#include <QBuffer>
#include <QFileInfo>

#include <pugixml.hpp>

namespace sync_test {

namespace {

// Both serveSoap and soapRequests match requests on this path.
const QString kSoapPath = QStringLiteral("/WebService_pellwick.asmx");
const QString kServerTimePath = QStringLiteral("/Interface/GetServerTime.ashx");

// The operation is the first child of the first child of the root (Envelope, Body, operation) and
// xml the text of its XML child; parse_ws_pcdata keeps whitespace-only text. False only when the
// body does not parse; missing nodes give empty strings.
bool readSoap(const QByteArray &body, QString &operation, QString &xml)
{
    pugi::xml_document doc;
    if (!doc.load_buffer(body.constData(), size_t(body.size()), pugi::parse_default | pugi::parse_ws_pcdata))
        return false;
    const pugi::xml_node op = doc.document_element().first_child().first_child();
    operation = QString::fromUtf8(op.name());
    xml = QString::fromUtf8(op.child("XML").text().get());
    return true;
}

} // namespace

QDateTime at(const QString &text)
{
    return base::parseDateText(text);
}

SyncFixture::SyncFixture()
{
    // qgetenv gives a null array when the variable is unset, which lets the destructor tell unset
    // from empty.
    m_previousPlatform = qgetenv("CORVELLO_PLATFORM");
    qputenv("CORVELLO_PLATFORM", platform.baseUrl().toUtf8());
    // These rows go in through conn() before the data module exists, so TfrmDM starts with the
    // test platform's addresses.
    setParam(QStringLiteral("WebServer"), platform.url(QStringLiteral("/")));
    setParam(QStringLiteral("FtpServer"), platform.url(QStringLiteral("/Courseware/")));
    setParam(QStringLiteral("QesFtpServer"), platform.url(QStringLiteral("/Question/")));
    setParam(QStringLiteral("UserId"), QStringLiteral("stu1"));
    g_CurUserId.set(QStringLiteral("stu1"));
    g_UserInfo.update([](TUserInfo &u) {
        u.g_UserId = QStringLiteral("yz_7");
        u.g_Password = QStringLiteral("pw");
    });
    dm = std::make_unique<TfrmDM>();
}

SyncFixture::~SyncFixture()
{
    // The data module goes first, before the connection and globals it may still use.
    dm.reset();
    m_conn.close();
    resetGlobals();
    win::resetTerminateRequest();
    if (m_previousPlatform.isNull())
        qunsetenv("CORVELLO_PLATFORM");
    else
        qputenv("CORVELLO_PLATFORM", m_previousPlatform);
}

std::unique_ptr<TDownloadCenter> SyncFixture::makeCenter(bool showMessage)
{
    auto center = std::make_unique<TDownloadCenter>(0, showMessage);
    // Every center made here counts into the fixture's shared stats.
    center->downloadMgr().FcountObj = &stats;
    // Fetches of the tests fail fast instead of waiting out the program's limits.
    center->downloadMgr().httpOptions().idleTimeoutMs = 2000;
    center->downloadMgr().httpOptions().connectTimeoutMs = 2000;
    return center;
}

db::Connection &SyncFixture::conn()
{
    // The result of openProgramDatabase is not checked here; a failed open shows up as exec's
    // assertion failing.
    if (!m_conn.isOpen())
        openProgramDatabase(m_conn);
    return m_conn;
}

void SyncFixture::exec(const QString &sql, const db::Params &params)
{
    // ASSERT_GE in a void function returns only from exec; the test goes on after recording the
    // failure.
    ASSERT_GE(conn().execute(sql, params), 0) << conn().lastError().toStdString();
}

QVariant SyncFixture::scalar(const QString &sql, const db::Params &params)
{
    db::Recordset rs;
    if (!rs.open(conn(), sql, params) || rs.isEmpty())
        return {};
    return rs.field(0).value();
}

void SyncFixture::setParam(const QString &key, const QString &value)
{
    // Delete then insert leaves exactly one row for key whether or not one existed.
    exec(QStringLiteral("delete from SysParams where ParamKey=:k"), {{QStringLiteral("k"), key}});
    exec(QStringLiteral("insert into SysParams(ParamKey, ParamValue) values(:k, :v)"),
        {{QStringLiteral("k"), key}, {QStringLiteral("v"), value}});
}

// The EXPECT checks record failures but the bytes are returned anyway; the body holds one entry,
// named after cFileId, whose question text is the title.
QByteArray SyncFixture::package(const TCswFileInfo &info)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    compose::PackageWriter w(buffer);
    const QByteArray xml = "<paper><question type=\"1\">" + info.cTitle.toUtf8() + "</question></paper>";
    EXPECT_TRUE(w.writeHeader(info).ok());
    EXPECT_TRUE(w.beginBody(info.cTitle, 1).ok());
    EXPECT_TRUE(w.addEntry(info.cFileId + QStringLiteral(".xml"), xml).ok());
    EXPECT_TRUE(w.finish().ok());
    return bytes;
}

// Only the title and the four codes vary; cFileId is always "F100", so package entries are
// "F100.xml".
TCswFileInfo SyncFixture::header(quint8 subject, quint8 grade, quint8 version, quint8 column, const QString &title)
{
    TCswFileInfo info;
    info.cMarker = QStringLiteral("澜岫学苑");
    info.cDate = QStringLiteral("2014-02-01 08:30:00");
    info.cMaker = QStringLiteral("王老师");
    info.cCourceID = QStringLiteral("C-100");
    info.cTitle = title;
    info.cGrade = grade;
    info.cSubject = subject;
    info.cVersion = version;
    info.cColume = column;
    info.cFileId = QStringLiteral("F100");
    return info;
}

void SyncFixture::serveSoap(const QMap<QString, QString> &replies)
{
    // replies is captured by value, so changing the caller's map afterwards does not change the
    // replies.
    platform.setHandler(kSoapPath, [replies](const testplatform::Request &request) {
        QString operation, xml;
        testplatform::Reply reply;
        reply.contentType = "application/soap+xml; charset=utf-8";
        // An unreadable body, an unknown operation and the value "!fault" all get status 500 with
        // a SOAP fault.
        if (!readSoap(request.body, operation, xml) || !replies.contains(operation)
            || replies.value(operation) == QLatin1String("!fault")) {
            reply.status = 500;
            reply.body = net::soapFaultEnvelope(QStringLiteral("soap:Receiver"), QStringLiteral("no such operation"));
            return reply;
        }
        reply.body
            = net::soapResponseEnvelope(QStringLiteral("http://tempuri.org/"), operation, replies.value(operation));
        return reply;
    });
}

// The XML payload of each recorded request for operation, in the order platform.requests lists
// them.
QStringList SyncFixture::soapRequests(const QString &operation) const
{
    QStringList out;
    for (const testplatform::Request &r : platform.requests(kSoapPath)) {
        QString op, xml;
        if (readSoap(r.body, op, xml) && op == operation)
            out << xml;
    }
    return out;
}

void SyncFixture::serveServerTime(const QString &text)
{
    platform.setReply("POST", kServerTimePath, testplatform::Reply::text(text));
}

int SyncFixture::serverTimeRequests() const
{
    return platform.requestCount(kServerTimePath);
}

// Logs are written in the ANSI code page, so they are decoded from it.
QString SyncFixture::log(const QString &name) const
{
    return base::fromAnsi(dir.readFile(QStringLiteral("log/") + name));
}

bool SyncFixture::exists(const QString &relative) const
{
    return QFileInfo::exists(dir.file(relative));
}

} // namespace sync_test
