#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

class QIODevice;

namespace net {

using Headers = QList<QPair<QByteArray, QByteArray>>;

struct HttpOptions {
    int connectTimeoutMs = 15000;
    // A reply that sends nothing for this long fails; a slow but moving one does not.
    int idleTimeoutMs = 30000;
    bool followRedirects = true;
    // The body's size where the caller knows it (-1: any): a whole reply of another size
    // fails, so a short or foreign answer is never taken for the file.
    qint64 expectedBytes = -1;
    // Asked while the transfer runs; true ends it as a failure. The calling QThread's
    // interruption request ends it too, so program end can stop a worker mid-download.
    std::function<bool()> abortRequested;
};

struct HttpResponse {
    bool ok = false; // a reply arrived completely with a status below 400
    long status = 0; // HTTP status; 0 when no reply arrived
    QByteArray body; // empty for downloads to a file
    QString error; // why it failed, for logs
    qint64 bytes = 0; // body bytes received
    bool aborted = false; // ended by abortRequested or a thread interruption
    Headers headers; // of the final reply (after redirects)

    QByteArray header(const QByteArray &name) const; // first match, without case
};

// HTTP over libcurl. One client per thread: its handle is reused so connections stay alive,
// and outlives the client for the next one made, with its connections.
class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    // POST with "Content-Type: application/x-www-form-urlencoded"; the body is sent as given.
    HttpResponse postForm(const QString &url, const QByteArray &body, const HttpOptions &options = {});
    // POST with the caller's headers (SOAP).
    HttpResponse post(
        const QString &url, const QByteArray &body, const Headers &headers, const HttpOptions &options = {});
    HttpResponse get(const QString &url, const HttpOptions &options = {});
    // GET into a file: written under a temporary name and renamed only when the reply is
    // complete and below 400, so a failure leaves no file and never touches an existing one.
    // The folder must exist.
    HttpResponse getToFile(const QString &url, const QString &filePath, const HttpOptions &options = {});
    // GET into an open device, written as it arrives and never held in memory. On a failure
    // the device keeps what arrived; the caller discards it.
    HttpResponse getToDevice(const QString &url, QIODevice &out, const HttpOptions &options = {});

    // Connections opened by the last request (0 when it reused a kept-alive one).
    long lastNewConnections() const;

    // The calling thread's client.
    static HttpClient &forThread();

private:
    struct Impl;
    // The handles, taken at the first request (a client that sends nothing costs nothing).
    Impl &impl(const QString &url);

    Impl *d = nullptr;
};

// Makes a URL acceptable to the transfer library without changing what the server sees
// for a well-formed one: spaces, control bytes, non-ASCII (as UTF-8) and a few characters
// that are never legal in a URL are percent-encoded; everything else, "%" included, stays.
QByteArray encodeUrl(const QString &url);

} // namespace net
