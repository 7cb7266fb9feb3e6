#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace testplatform {

class PlatformServer;

// Thrown by an operation that cannot serve a request (a value it cannot read): the call is
// answered with a SOAP fault, as the platform's code failing on a request is.
struct SoapFault {
    QString reason;
};

// The platform's SOAP service on one path: each request goes to the function registered for
// its operation, which gets the request's "XML" text and returns the reply document's text.
// An operation nobody registered, an "XML" text that is no well-formed document and an
// operation that throws SoapFault are answered with a SOAP fault (status 500), as the
// platform answers them; the operation is then not called or its answer is dropped.
class SoapService {
public:
    using Operation = std::function<QString(const QString &xml)>;

    static constexpr const char *kPath = "/WebService_pellwick.asmx";
    static constexpr const char *kNamespace = "http://tempuri.org/";

    // Puts a new service on the server's SOAP path, replacing any handler there; the route
    // keeps it alive.
    static std::shared_ptr<SoapService> install(PlatformServer &server);

    void add(const QString &operation, Operation fn);
    // Takes an operation away: its requests are answered with a fault (status 500) from then on.
    void remove(const QString &operation);
    // The function registered for an operation (empty when none), so a test can wrap it.
    Operation operation(const QString &name) const;
    QStringList operations() const;

private:
    QByteArray answer(const QByteArray &requestBody, int &status) const;

    mutable std::mutex m_mutex;
    std::map<QString, Operation> m_operations;
};

// Reads a request envelope: the operation (the Body's first element) and the text of its
// "XML" child. False when the body is no SOAP request.
bool readSoapRequest(const QByteArray &body, QString &operation, QString &xml);

// The text of one child of an operation's "XML" document root; empty when the text is no
// document or has no such child.
QString requestValue(const QString &xml, const char *name);

} // namespace testplatform
