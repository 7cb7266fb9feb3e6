// The SOAP client's reply unwrapping. The first byte picks the HTTP status, the rest is the
// reply body; it is read once directly and once through a whole call to a local server on
// 127.0.0.1. Invariants: a reply that is not XML, not an envelope with a body, a fault, or
// comes with a status outside 2xx is a failure with a reason and no text; an accepted
// reply carries no error.

#include "fuzz/support/FuzzSupport.h"
#include "platform/net/SoapClient.h"
#include "tools/testplatform/PlatformServer.h"

#include <pugixml.hpp>

#include <cstring>
#include <memory>

namespace {

const QString kOperation = QStringLiteral("GetHomework");
const QString kPath = QStringLiteral("/WebService_pellwick.asmx");
constexpr int kStatuses[] = {200, 200, 200, 200, 500, 500, 201, 302, 400, 404, 503};

std::unique_ptr<testplatform::PlatformServer> g_server;
QByteArray g_body;
int g_status = 200;

const char *localName(const pugi::xml_node &n)
{
    const char *colon = std::strrchr(n.name(), ':');
    return colon ? colon + 1 : n.name();
}

bool isNamed(const pugi::xml_node &n, const char *name)
{
    return n.type() == pugi::node_element && std::strcmp(localName(n), name) == 0;
}

enum class Shape { NotXml, NotEnvelope, Fault, Result };

// What the reply is, read from the envelope's description alone.
Shape shapeOf(const QByteArray &body)
{
    pugi::xml_document doc;
    if (!doc.load_buffer(body.constData(), size_t(body.size()), pugi::parse_default | pugi::parse_ws_pcdata))
        return Shape::NotXml;
    const pugi::xml_node envelope = doc.document_element();
    if (!isNamed(envelope, "Envelope"))
        return Shape::NotEnvelope;
    pugi::xml_node soapBody;
    for (pugi::xml_node c : envelope.children()) {
        if (isNamed(c, "Body")) {
            soapBody = c;
            break;
        }
    }
    if (!soapBody)
        return Shape::NotEnvelope;
    for (pugi::xml_node c : soapBody.children()) {
        if (isNamed(c, "Fault"))
            return Shape::Fault;
    }
    return Shape::Result;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::initProcess();
    g_server = std::make_unique<testplatform::PlatformServer>();
    g_server->setHandler(kPath, [](const testplatform::Request &) {
        testplatform::Reply r;
        r.status = g_status;
        r.contentType = "application/soap+xml; charset=utf-8";
        r.body = g_body;
        return r;
    });
    if (!g_server->start())
        fuzz::fail(__FILE__, __LINE__, QStringLiteral("the local server does not start"));
    std::atexit([] { g_server.reset(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const int status = kStatuses[data[0] % std::size(kStatuses)];
    const QByteArray body = fuzz::bytesOf(data + 1, size - 1);
    const Shape shape = shapeOf(body);

    const net::SoapResult parsed = net::parseSoapReply(body, kOperation);
    FUZZ_CHECK(parsed.ok == (shape == Shape::Result),
        QStringLiteral("accepted: %1, error: %2").arg(parsed.ok).arg(parsed.error));
    FUZZ_CHECK(parsed.fault == (shape == Shape::Fault), QStringLiteral("a fault taken for something else"));
    FUZZ_CHECK(parsed.ok || !parsed.error.isEmpty(), QStringLiteral("a refusal without a reason"));
    FUZZ_CHECK(!parsed.ok || parsed.error.isEmpty(), QStringLiteral("an accepted reply with an error"));
    FUZZ_CHECK(parsed.ok || parsed.text.isEmpty(), QStringLiteral("a refused reply carries text"));

    // The whole call: status and body together.
    g_status = status;
    g_body = body;
    g_server->clearLog();
    net::SoapOptions options;
    options.connectTimeoutMs = 5000;
    options.idleTimeoutMs = 5000;
    const net::SoapClient client(g_server->url(kPath), QStringLiteral("http://tempuri.org/"), options);
    const net::SoapResult r = client.call(kOperation, QStringLiteral("XML"), QStringLiteral("<HomeWork/>"));
    FUZZ_CHECK(r.httpStatus == status, QStringLiteral("status %1 came back as %2").arg(status).arg(r.httpStatus));
    const bool acceptable = status >= 200 && status < 300 && shape == Shape::Result;
    FUZZ_CHECK(r.ok == acceptable, QStringLiteral("status %1, accepted %2: %3").arg(status).arg(r.ok).arg(r.error));
    FUZZ_CHECK(
        r.ok || (r.text.isEmpty() && !r.error.isEmpty()), QStringLiteral("a refused call without reason or with text"));
    FUZZ_CHECK(!r.ok || r.text == parsed.text, QStringLiteral("the call and the reading disagree on the text"));
    return 0;
}
