/*
 * Answers SOAP posts on the service path by reading the operation out of the envelope, calling the
 * function registered under that name with the request's inner XML text, and wrapping the returned
 * string or a fault in a reply envelope. install registers the route with a handler holding the
 * service; answer does the dispatch and chooses the HTTP status. The operation table is guarded by
 * m_mutex because add and remove may run while the server's threads answer.
 */
#include "tools/testplatform/SoapService.h"

#include "platform/net/SoapClient.h"
#include "tools/testplatform/PlatformServer.h"
#include "tools/testplatform/WellFormed.h"

#include <pugixml.hpp>

#include <cstring>

namespace testplatform {

namespace {

// "soap:Body" and "Body" alike.
bool hasLocalName(const pugi::xml_node &node, const char *local)
{
    // Compares only the part after the last colon, so any namespace prefix matches.
    const char *name = node.name();
    const char *colon = std::strrchr(name, ':');
    return std::strcmp(colon ? colon + 1 : name, local) == 0;
}

pugi::xml_node childByLocalName(const pugi::xml_node &parent, const char *local)
{
    for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_element && hasLocalName(n, local))
            return n;
    }
    return {};
}

} // namespace

// parse_ws_pcdata keeps whitespace-only text as nodes, which is why the operation is found by
// skipping non-element children. A missing Body yields a null node with no child, so it fails here
// as well.
bool readSoapRequest(const QByteArray &body, QString &operation, QString &xml)
{
    pugi::xml_document doc;
    if (!doc.load_buffer(
            body.constData(), static_cast<size_t>(body.size()), pugi::parse_default | pugi::parse_ws_pcdata))
        return false;
    const pugi::xml_node envelope = doc.document_element();
    if (!hasLocalName(envelope, "Envelope"))
        return false;
    const pugi::xml_node soapBody = childByLocalName(envelope, "Body");
    pugi::xml_node op = soapBody.first_child();
    while (op && op.type() != pugi::node_element)
        op = op.next_sibling();
    if (!op)
        return false;
    const char *name = op.name();
    const char *colon = std::strrchr(name, ':');
    operation = QString::fromUtf8(colon ? colon + 1 : name);
    // Empty when the operation has no XML child.
    xml = QString::fromUtf8(childByLocalName(op, "XML").child_value());
    return true;
}

std::shared_ptr<SoapService> SoapService::install(PlatformServer &server)
{
    auto service = std::make_shared<SoapService>();
    // The handler keeps the service alive for as long as the route exists.
    server.setHandler(QString::fromLatin1(kPath), [service](const Request &request) {
        // answer sets the status on each of its paths; 500 is only the starting value.
        int status = 500;
        const QByteArray body = service->answer(request.body, status);
        Reply reply = Reply::bytes(body, "application/soap+xml; charset=utf-8");
        reply.status = status;
        return reply;
    });
    return service;
}

void SoapService::add(const QString &operation, Operation fn)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_operations[operation] = std::move(fn);
}

void SoapService::remove(const QString &operation)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_operations.erase(operation);
}

SoapService::Operation SoapService::operation(const QString &name) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_operations.find(name);
    // An unknown name yields an empty Operation that tests false.
    return it == m_operations.end() ? Operation() : it->second;
}

QStringList SoapService::operations() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QStringList out;
    for (const auto &entry : m_operations)
        out << entry.first;
    return out;
}

QByteArray SoapService::answer(const QByteArray &requestBody, int &status) const
{
    QString operation, xml;
    if (!readSoapRequest(requestBody, operation, xml)) {
        status = 400;
        return net::soapFaultEnvelope(QStringLiteral("soap:Sender"), QStringLiteral("not a SOAP request"));
    }
    // The function is copied out and called after the lock is released, so an operation can call
    // add or remove without deadlocking on the non-recursive mutex.
    Operation fn;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_operations.find(operation);
        if (it != m_operations.end())
            fn = it->second;
    }
    // Status mapping: 400 for a body that is no SOAP envelope, 500 for an unknown operation, a
    // malformed inner document or a SoapFault, 200 otherwise; other exceptions are not caught
    // here.
    if (!fn) {
        status = 500;
        return net::soapFaultEnvelope(QStringLiteral("soap:Sender"), QStringLiteral("unknown operation ") + operation);
    }
    // The platform loads every request into a document before it looks at a value; a request
    // it cannot load fails there.
    if (const QString error = wellFormedError(xml); !error.isEmpty()) {
        status = 500;
        return net::soapFaultEnvelope(
            QStringLiteral("soap:Receiver"), operation + QStringLiteral(": the request is no XML document: ") + error);
    }
    QString reply;
    try {
        reply = fn(xml);
    } catch (const SoapFault &fault) {
        status = 500;
        return net::soapFaultEnvelope(QStringLiteral("soap:Receiver"), operation + QStringLiteral(": ") + fault.reason);
    }
    status = 200;
    return net::soapResponseEnvelope(QString::fromLatin1(kNamespace), operation, reply);
}

// Looks only at direct children of the root and takes the first one with that name; empty when the
// text does not parse or the child is absent.
QString requestValue(const QString &xml, const char *name)
{
    pugi::xml_document doc;
    const QByteArray bytes = xml.toUtf8();
    if (!doc.load_buffer(bytes.constData(), static_cast<size_t>(bytes.size())))
        return {};
    return QString::fromUtf8(doc.document_element().child(name).child_value());
}

} // namespace testplatform
