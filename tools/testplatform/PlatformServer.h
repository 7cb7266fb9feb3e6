#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

// A small HTTP server standing in for the school platform: canned replies, custom
// handlers, files, fault injection and a log of every request. It listens on 127.0.0.1
// only and runs on its own threads. The tests' fixture and the "testplatform" tool share it.
namespace testplatform {

using Headers = QList<QPair<QByteArray, QByteArray>>;
using Fields = QList<QPair<QString, QString>>;

// One request as it reached the server.
struct Request {
    QByteArray method;
    QString path; // percent-decoded, without the query
    QByteArray target; // the request target exactly as sent (path and query)
    QByteArray rawQuery; // the part after "?", undecoded
    Fields query; // decoded query parameters, in order
    Headers headers;
    QByteArray body; // raw bytes
    Fields form; // the body decoded, when it is "application/x-www-form-urlencoded"
    int remotePort = 0; // the client's port: requests sharing it shared a connection

    QByteArray header(const QByteArray &name) const; // first match, without case
    QString queryValue(const QString &name) const; // first match; empty when absent
    QString formValue(const QString &name) const;
};

struct Reply {
    int status = 200;
    QByteArray contentType = "text/plain; charset=utf-8";
    QByteArray body;
    Headers headers; // extra headers

    static Reply text(const QString &body, int status = 200);
    static Reply xml(const QString &body, int status = 200); // "text/xml; charset=utf-8"
    static Reply bytes(const QByteArray &body, const QByteArray &contentType = "application/octet-stream");
    static Reply redirect(const QString &location, int status = 302);
};

using Handler = std::function<Reply(const Request &)>;

enum class Fault {
    ServerError, // status 500 with a short body
    Stall, // headers, then nothing until the client gives up or the server stops
    CutOff, // announces the whole body, sends half of it and closes the connection
    Slow, // the whole body in five pieces, slowIntervalMs apart
};

// Splits "a=1&b=x+y%21" into decoded fields ("+" is a space); bytes are read as UTF-8.
Fields decodeForm(const QByteArray &encoded);

class PlatformServer {
public:
    PlatformServer();
    virtual ~PlatformServer(); // stops
    PlatformServer(const PlatformServer &) = delete;
    PlatformServer &operator=(const PlatformServer &) = delete;

    // Listens on 127.0.0.1:port (0 = a free port chosen by the system). False when the
    // port cannot be bound or the server already runs.
    bool start(int port = 0);
    // Ends stalled replies, closes kept-alive connections and joins every thread.
    void stop();
    bool isRunning() const;

    int port() const;
    QString baseUrl() const; // "http://127.0.0.1:<port>"
    QString url(const QString &pathAndQuery) const; // baseUrl() + pathAndQuery

    // Routes. A request is answered by the first of: a fault on its path, a handler on its
    // path, a canned reply for its method and path, a file, a served folder, else 404.
    // Paths match without regard to case, as on the platform's Windows server; a method
    // of "*" matches any method.
    void setReply(const QByteArray &method, const QString &path, const Reply &reply);
    void setHandler(const QString &path, Handler handler);
    void addFile(
        const QString &path, const QByteArray &content, const QByteArray &contentType = "application/octet-stream");
    // Serves the files below folder under the path prefix ("/csw/" + relative name).
    void serveFolder(const QString &prefix, const QString &folder);
    void removeRoute(const QString &path); // reply, handler and file of that path

    // times < 0: every request to the path; otherwise only the next `times` requests.
    void setFault(const QString &path, Fault fault, int times = -1);
    void clearFault(const QString &path);
    void setSlowIntervalMs(int ms);

    // The request log.
    QList<Request> requests() const;
    QList<Request> requests(const QString &path) const;
    int requestCount(const QString &path = {}) const;
    int connectionCount() const; // distinct client connections seen
    void clearLog();
    // Waits at most timeoutMs until at least `count` requests (to `path`, when given) are
    // in the log; true when they are. A request is logged once its reply is decided, just
    // before the reply is sent.
    bool waitForRequests(int count, int timeoutMs, const QString &path = {}) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace testplatform
