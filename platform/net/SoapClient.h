#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace net {

class HttpClient;

struct SoapOptions {
    int connectTimeoutMs = 15000;
    // A service that sends nothing for this long fails the call, so a hung server cannot
    // hold a synchronisation cycle for good. Generous: the service may think before it
    // answers a long list.
    int idleTimeoutMs = 60000;
    // Asked while the call runs; true ends it as a failure (as does the calling QThread's
    // interruption request).
    std::function<bool()> abortRequested;
};

struct SoapResult {
    bool ok = false;
    QString text; // the operation's result text; empty when the service sent none
    QString error; // why the call failed, for logs
    long httpStatus = 0; // 0 when no reply arrived
    bool fault = false; // the service answered with a SOAP fault
};

// A document-style SOAP 1.2 client for operations that take one text parameter and return
// one text: the shape of every operation of the platform's service. Failures (transport,
// time-out, HTTP status, SOAP fault, a reply that is not a SOAP envelope) come back as
// values; nothing throws.
class SoapClient {
public:
    // http: the client that carries the calls; by default the calling thread's own client,
    // looked up at each call, so one SoapClient may be used from any single thread.
    SoapClient(const QString &endpoint, const QString &targetNamespace, const SoapOptions &options = {},
        HttpClient *http = nullptr);

    // Sends <operation xmlns=namespace><parameter>text</parameter></operation> with the
    // action namespace + operation and returns the text of the element operation + "Result".
    SoapResult call(const QString &operation, const QString &parameter, const QString &text) const;

    QString endpoint() const { return m_endpoint; }
    QString targetNamespace() const { return m_namespace; }
    QString action(const QString &operation) const { return m_namespace + operation; }

private:
    QString m_endpoint;
    QString m_namespace;
    SoapOptions m_options;
    HttpClient *m_http;
};

// The request body: an XML declaration and the envelope, without whitespace. Empty when the
// text holds a character that XML 1.0 cannot carry (control characters other than tab, line
// feed and carriage return; unpaired surrogates; U+FFFE, U+FFFF).
QByteArray soapRequestEnvelope(
    const QString &targetNamespace, const QString &operation, const QString &parameter, const QString &text);
// "application/soap+xml; charset=utf-8; action=\"<action>\"".
QByteArray soapContentType(const QString &action);
// Reads a reply envelope: the text of the first element named operation + "Result" inside
// the body, whatever its namespace prefix, or a fault. httpStatus is left to the caller.
SoapResult parseSoapReply(const QByteArray &body, const QString &operation);

// Replies as a document-style service writes them, for local stand-ins of the service.
QByteArray soapResponseEnvelope(const QString &targetNamespace, const QString &operation, const QString &resultText);
QByteArray soapFaultEnvelope(const QString &code, const QString &reason);

} // namespace net
