#include "platform/net/SoapClient.h"

#include "platform/base/XmlText.h"
#include "platform/net/HttpClient.h"

#include <pugixml.hpp>

#include <cstring>

namespace net {

namespace {

// Used as the namespace of the soap prefix in every envelope built here. Replies are not checked
// against it, since parsing compares local names only.
const char kSoap12Namespace[] = "http://www.w3.org/2003/05/soap-envelope";

// The name without its namespace prefix.
const char *localName(const pugi::xml_node &node)
{
    const char *name = node.name();
    // strrchr takes the last colon, so "soap:Body" gives "Body" and a name with no colon is
    // returned whole.
    const char *colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

bool hasLocalName(const pugi::xml_node &node, const char *name)
{
    // Text, comment and other non-element nodes never match, even if their name were equal.
    return node.type() == pugi::node_element && std::strcmp(localName(node), name) == 0;
}

// Looks only one level down and returns the first match in document order, or a null node, which
// tests false, when none matches.
pugi::xml_node childByLocalName(const pugi::xml_node &parent, const char *name)
{
    for (pugi::xml_node child : parent.children()) {
        if (hasLocalName(child, name))
            return child;
    }
    return {};
}

// Depth-first in document order: a child is tested before its own subtree, and that subtree is
// searched before the child's next sibling. The result is the first match as the element would
// appear in the text.
pugi::xml_node descendantByLocalName(const pugi::xml_node &parent, const char *name)
{
    for (pugi::xml_node child : parent.children()) {
        if (hasLocalName(child, name))
            return child;
        if (pugi::xml_node found = descendantByLocalName(child, name))
            return found;
    }
    return {};
}

// The element's own text: its text and CDATA children, in order.
QString ownText(const pugi::xml_node &node)
{
    // Text nested in child elements is skipped, unlike allText. For <a>x<b>y</b>z</a> this gives
    // "xz".
    QByteArray text;
    for (pugi::xml_node child : node.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            text += child.value();
    }
    return QString::fromUtf8(text);
}

QString allText(const pugi::xml_node &node)
{
    QString text;
    for (pugi::xml_node child : node.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            text += QString::fromUtf8(child.value());
        else if (child.type() == pugi::node_element)
            text += allText(child);
    }
    return text;
}

// "code: reason" of a SOAP 1.2 fault (Code/Value, Reason/Text) or a SOAP 1.1 one
// (faultcode, faultstring).
QString faultText(const pugi::xml_node &fault)
{
    QString code;
    QString reason;
    // SOAP 1.2 nests the code as Code/Value; without a Code element the 1.1 faultcode child is
    // read instead.
    if (pugi::xml_node c = childByLocalName(fault, "Code"))
        code = ownText(childByLocalName(c, "Value")).trimmed();
    else
        code = ownText(childByLocalName(fault, "faultcode")).trimmed();
    if (pugi::xml_node r = childByLocalName(fault, "Reason"))
        reason = allText(r).trimmed();
    else
        reason = ownText(childByLocalName(fault, "faultstring")).trimmed();
    // Examples: code "soap:Sender" with reason "Bad input" gives "soap:Sender: Bad input"; a
    // missing code gives just the reason; a missing reason gives just the code.
    if (code.isEmpty())
        return reason;
    return reason.isEmpty() ? code : code + QStringLiteral(": ") + reason;
}

// Empty when the text holds a character XML cannot carry.
QString escaped(const QString &text)
{
    return base::isXmlText(text) ? base::xmlEscaped(text) : QString();
}

} // namespace

QByteArray soapRequestEnvelope(
    const QString &targetNamespace, const QString &operation, const QString &parameter, const QString &text)
{
    // The text is checked here, and not through escaped(), so that a bad character empties the
    // whole envelope and call() can report it, instead of sending an empty parameter.
    if (!base::isXmlText(text))
        return {};
    const QString value = base::xmlEscaped(text);
    const QString op = escaped(operation);
    const QString param = escaped(parameter);
    // The operation element declares the target namespace as the default, so the unprefixed
    // parameter element inside it falls into the same namespace.
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>")
        + QStringLiteral("<soap:Envelope xmlns:soap=\"%1\"><soap:Body>"
                         "<%2 xmlns=\"%3\"><%4>%5</%4></%2>"
                         "</soap:Body></soap:Envelope>")
              .arg(QLatin1String(kSoap12Namespace), op, escaped(targetNamespace), param, value)
              .toUtf8();
}

QByteArray soapContentType(const QString &action)
{
    return QByteArrayLiteral("application/soap+xml; charset=utf-8; action=\"") + action.toUtf8() + '"';
}

QByteArray soapResponseEnvelope(const QString &targetNamespace, const QString &operation, const QString &resultText)
{
    const QString op = escaped(operation);
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>")
        + QStringLiteral("<soap:Envelope xmlns:soap=\"%1\"><soap:Body>"
                         "<%2Response xmlns=\"%3\"><%2Result>%4</%2Result></%2Response>"
                         "</soap:Body></soap:Envelope>")
              .arg(QLatin1String(kSoap12Namespace), op, escaped(targetNamespace), escaped(resultText))
              .toUtf8();
}

// The reason is written as a single Text element marked xml:lang="en", which faultText reads back
// through allText of Reason.
QByteArray soapFaultEnvelope(const QString &code, const QString &reason)
{
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>")
        + QStringLiteral("<soap:Envelope xmlns:soap=\"%1\"><soap:Body><soap:Fault>"
                         "<soap:Code><soap:Value>%2</soap:Value></soap:Code>"
                         "<soap:Reason><soap:Text xml:lang=\"en\">%3</soap:Text></soap:Reason>"
                         "</soap:Fault></soap:Body></soap:Envelope>")
              .arg(QLatin1String(kSoap12Namespace), escaped(code), escaped(reason))
              .toUtf8();
}

SoapResult parseSoapReply(const QByteArray &body, const QString &operation)
{
    SoapResult r;
    pugi::xml_document doc;
    // Whitespace-only text is kept: a result of blanks is still the service's answer.
    const pugi::xml_parse_result parsed
        = doc.load_buffer(body.constData(), size_t(body.size()), pugi::parse_default | pugi::parse_ws_pcdata);
    // parse_ws_pcdata keeps whitespace-only text, so a result of blanks is returned as it came
    // rather than as empty.
    if (!parsed) {
        r.error = QStringLiteral("the reply is not XML: %1 at byte %2")
                      .arg(QString::fromUtf8(parsed.description()))
                      .arg(qint64(parsed.offset));
        return r;
    }
    const pugi::xml_node envelope = doc.document_element();
    // Only the root's local name is checked, not its namespace, so SOAP 1.1 and 1.2 envelopes are
    // both read.
    const pugi::xml_node soapBody
        = hasLocalName(envelope, "Envelope") ? childByLocalName(envelope, "Body") : pugi::xml_node();
    if (!soapBody) {
        r.error = QStringLiteral("the reply is not a SOAP envelope");
        return r;
    }
    // A fault is looked for before the result, so a body holding both is reported as a fault.
    if (pugi::xml_node fault = childByLocalName(soapBody, "Fault")) {
        r.fault = true;
        r.error = QStringLiteral("SOAP fault: %1").arg(faultText(fault));
        return r;
    }
    // The result element is optional: a service returning nothing leaves it out.
    const QByteArray resultName = (operation + QStringLiteral("Result")).toUtf8();
    // Searched anywhere under Body, so the usual <opResponse><opResult> nesting and a flatter
    // reply both match; the first match in document order wins.
    if (pugi::xml_node result = descendantByLocalName(soapBody, resultName.constData()))
        r.text = ownText(result);
    r.ok = true;
    return r;
}

SoapClient::SoapClient(
    const QString &endpoint, const QString &targetNamespace, const SoapOptions &options, HttpClient *http)
    : m_endpoint(endpoint), m_namespace(targetNamespace), m_options(options), m_http(http)
{
}

SoapResult SoapClient::call(const QString &operation, const QString &parameter, const QString &text) const
{
    const QByteArray envelope = soapRequestEnvelope(m_namespace, operation, parameter, text);
    if (envelope.isEmpty()) {
        SoapResult r;
        r.error = QStringLiteral("%1: the request holds a character XML cannot carry").arg(operation);
        return r;
    }
    HttpOptions http;
    http.connectTimeoutMs = m_options.connectTimeoutMs;
    http.idleTimeoutMs = m_options.idleTimeoutMs;
    http.abortRequested = m_options.abortRequested;
    // A redirected POST would come back as a GET: take the 3xx as the failure it is.
    http.followRedirects = false;
    const Headers headers {{"Content-Type", soapContentType(action(operation))}};

    // Chosen at each call, so with no client given, the client is the one of whichever thread
    // makes the call.
    HttpClient &client = m_http ? *m_http : HttpClient::forThread();
    const HttpResponse reply = client.post(m_endpoint, envelope, headers, http);

    SoapResult r;
    // Only a 2xx reply is parsed as an answer. Any other status below 400 reaches the last branch
    // and becomes "HTTP status N"; with redirects off, a 3xx ends up there.
    if (reply.ok && reply.status >= 200 && reply.status < 300) {
        r = parseSoapReply(reply.body, operation);
    } else if (reply.status >= 500 && !reply.body.isEmpty()) {
        // A service reports a fault with status 500 and the fault in the body.
        r = parseSoapReply(reply.body, operation);
        // A 5xx body that is not a fault is dropped whole, with its parse error, and the
        // transport's error is reported instead.
        if (!r.fault) {
            r = {};
            r.error = reply.error;
        }
    } else {
        r.error = reply.ok ? QStringLiteral("HTTP status %1").arg(reply.status) : reply.error;
    }
    // Parsed faults already have ok false; this also covers a 5xx body read as a fault.
    r.ok = r.ok && !r.fault;
    // A failure never carries result text. Its error is prefixed with the operation, for example
    // "GetList: HTTP status 302", or "GetList: failed" when nothing said why.
    if (!r.ok) {
        r.text.clear();
        r.error = QStringLiteral("%1: %2").arg(operation, r.error.isEmpty() ? QStringLiteral("failed") : r.error);
    }
    // Set on every path, since parseSoapReply leaves it to the caller; it stays 0 when no reply
    // arrived.
    r.httpStatus = reply.status;
    return r;
}

} // namespace net
