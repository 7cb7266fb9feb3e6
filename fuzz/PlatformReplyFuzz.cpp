// The platform's other replies that fill local tables or the clock: the textbook versions
// (SOAP), the type table and the server time (form posts to a local server on 127.0.0.1).
// The first byte picks the call, the rest is the reply. Invariants: a refused reply (not
// XML, no "Result", status "1", a row whose number does not read) leaves the table as it
// was; an accepted one replaces it with exactly the complete rows of the reply; a server
// time that does not read leaves the caller's time alone.

#include "client/data/Global.h"
#include "client/remote/WebService_pellwickSoap.h"
#include "fuzz/support/ClientProcess.h"
#include "fuzz/support/FuzzSupport.h"
#include "platform/base/JetDate.h"
#include "platform/db/Recordset.h"
#include "tools/testplatform/PlatformServer.h"

#include <QRegularExpression>

#include <pugixml.hpp>

#include <limits>
#include <optional>

namespace {

// Shared by every run: the local server, the database connection and the client's remote calls.
fuzz::PlatformProcess *g_process = nullptr;
// The current run's reply body. Both HTTP handlers and FakeService return it.
QByteArray g_body;

// SOAP service whose every call succeeds and returns the current body as its text, whatever the
// method and arguments.
class FakeService : public WebService_pellwickSoap {
public:
    net::SoapResult invoke(const QString &, const QString &) override
    {
        net::SoapResult r;
        r.ok = true;
        r.text = QString::fromUtf8(g_body);
        return r;
    }
};

int rowCount(const QString &table)
{
    db::Recordset rs;
    if (!rs.open(g_process->cnn, QStringLiteral("select count(*) from ") + table) || rs.isEmpty())
        fuzz::fail(__FILE__, __LINE__, rs.lastError());
    rs.first();
    return rs.field(0).asInteger();
}

QString snapshot(const QString &table)
{
    // Rows in rowid order, so equal snapshots mean the same rows in the same insertion order.
    return fuzz::rowsOf(g_process->cnn, QStringLiteral("select * from %1 order by rowid").arg(table));
}

bool readsAsInt(const QString &text)
{
    // A value is accepted only if it is an optional sign and digits and fits in int; "2147483648"
    // reads as a long long but is rejected.
    static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
    const QString t = text.trimmed();
    bool ok = false;
    const qlonglong v = t.toLongLong(&ok);
    return ok && digits.match(t).hasMatch() && v >= std::numeric_limits<int>::min()
        && v <= std::numeric_limits<int>::max();
}

// The rows a reply gives, or nothing when it is refused.
std::optional<int> expectedRows(const QByteArray &reply, const char *list, bool listRequired,
    std::initializer_list<std::pair<const char *, bool>> columns)
{
    // The round trip through QString turns invalid UTF-8 into replacement characters before
    // pugixml parses it.
    const QByteArray utf8 = QString::fromUtf8(reply).toUtf8();
    pugi::xml_document doc;
    if (!doc.load_buffer(utf8.constData(), size_t(utf8.size()), pugi::parse_default, pugi::encoding_utf8))
        return std::nullopt;
    const pugi::xml_node result = doc.document_element().child("Result");
    // The reply is refused when it has no Result child or when Result's trimmed text is "1".
    if (!result || QString::fromUtf8(result.child_value()).trimmed() == QLatin1String("1"))
        return std::nullopt;
    const pugi::xml_node table = doc.document_element().child(list);
    // A missing list refuses the reply only when required. Otherwise the null node has no children
    // and the result is zero rows.
    if (!table && listRequired)
        return std::nullopt;
    int rows = 0;
    for (pugi::xml_node row = table.first_child(); row; row = row.next_sibling()) {
        if (row.type() != pugi::node_element)
            continue;
        bool complete = true;
        for (const auto &[name, number] : columns)
            complete = complete && row.child(name);
        if (!complete)
            continue;
        for (const auto &[name, number] : columns) {
            // In a complete row, a number column that does not read as an int refuses the whole
            // reply.
            if (number && !readsAsInt(QString::fromUtf8(row.child(name).child_value())))
                return std::nullopt;
        }
        ++rows;
    }
    return rows;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_process = &fuzz::startPlatformProcess([](fuzz::PlatformProcess &p) {
        // Both form-post paths answer with the current body.
        for (const char *path : {"/table", "/time"}) {
            p.server->setHandler(QString::fromLatin1(path), [](const testplatform::Request &) {
                testplatform::Reply r;
                r.body = g_body;
                return r;
            });
        }
        // SysParams are pointed at the local server, so the client's requests reach these
        // handlers.
        p.exec(QStringLiteral("update SysParams set ParamValue='%1' where ParamKey='UrlGetParamTableInfo'")
                   .arg(p.server->url(QStringLiteral("/table"))));
        p.exec(QStringLiteral("update SysParams set ParamValue='%1' where ParamKey='WebServer'")
                   .arg(p.server->url(QStringLiteral("/"))));
        p.exec(QStringLiteral("update SysParams set ParamValue='time' where ParamKey='UrlGetServerTime'"));
        setWebServiceFactory([](const QString &, const net::SoapOptions &) { return std::make_unique<FakeService>(); });
        // The factory is reset at exit so nothing keeps FakeService installed after the process
        // ends.
        std::atexit([] { setWebServiceFactory({}); });
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the call; the remaining bytes are the reply.
    g_body = fuzz::bytesOf(data + 1, size - 1);
    // The server's request log is cleared every run, so it cannot grow over a long run.
    g_process->server->clearLog();
    switch (data[0] % 3) {
    case 0: {
        g_process->exec(QStringLiteral("delete from CoursewareVersions"));
        // One known row is seeded, so a refused reply that touches the table shows up in the
        // snapshot.
        g_process->exec(
            QStringLiteral("insert into CoursewareVersions values(7, 2, 1, '人教版', '人教版', '人民教育出版社')"));
        const QString before = snapshot(QStringLiteral("CoursewareVersions"));
        // An accepted reply without the list is an empty list: the table is emptied.
        const std::optional<int> rows = expectedRows(g_body, "CoursewareVersions", false,
            {{"Grade", true}, {"Subject", true}, {"VersionValue", true}, {"versions", false}, {"VersionName", false},
                {"Press", false}});
        const int result = g_process->remote->GetCoursewareVersions(QStringLiteral("stu1"), QStringLiteral("pw"));
        // The client may still refuse a reply the model accepts. A reply the model refuses,
        // however, must never return 0.
        if (!rows)
            FUZZ_CHECK(result != 0, QStringLiteral("a refused version list was taken"));
        if (result != 0)
            FUZZ_CHECK(snapshot(QStringLiteral("CoursewareVersions")) == before,
                QStringLiteral("a refused version list changed the table"));
        else
            FUZZ_CHECK(rows && rowCount(QStringLiteral("CoursewareVersions")) == *rows,
                QStringLiteral("not the reply's rows"));
        break;
    }
    case 1: {
        g_process->exec(QStringLiteral("delete from TypeTable"));
        g_process->exec(QStringLiteral("insert into TypeTable values(1, 7, '七年级', 1)"));
        const QString before = snapshot(QStringLiteral("TypeTable"));
        // An element without a list is no table either.
        const std::optional<int> rows = expectedRows(
            g_body, "TypeTable", true, {{"Type", true}, {"ID", true}, {"Name", false}, {"isShow", true}});
        // The return value is ignored; the call is judged only by what is left in the table.
        g_process->remote->GetTableInfo();
        const QString after = snapshot(QStringLiteral("TypeTable"));
        if (!rows)
            FUZZ_CHECK(after == before, QStringLiteral("a refused type table changed the table"));
        else
            FUZZ_CHECK(after == before || rowCount(QStringLiteral("TypeTable")) == *rows,
                QStringLiteral("part of a type table was stored"));
        break;
    }
    default: {
        // A fixed time lets a failed read be detected as any change to t.
        const QDateTime mine = base::parseDateText(QStringLiteral("2001-02-03 04:05:06"));
        QDateTime t = mine;
        const bool ok = g_process->remote->GetServerTime(t);
        // A successful read must give a valid time; a failed one must leave t exactly as it was.
        FUZZ_CHECK(ok ? t.isValid() : t == mine, QStringLiteral("a server time that did not read changed the time"));
        break;
    }
    }
    return 0;
}
