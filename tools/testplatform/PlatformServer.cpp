#include "tools/testplatform/PlatformServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <httplib.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace testplatform {

namespace {

// Binding uses only this address, and shutdownAcceptedSockets matches only loopback sockets, so
// the two must agree.
const QByteArray kLocalHost = "127.0.0.1";

// Makes route lookup case-insensitive and tolerant of a missing slash: "Courseware/A.sky" and
// "/courseware/a.sky" both become "/courseware/a.sky". The log filters compare the same keys.
QString routeKey(const QString &path)
{
    QString key = path.toLower();
    if (!key.startsWith(QLatin1Char('/')))
        key.prepend(QLatin1Char('/'));
    return key;
}

// The -1 lets percentDecode tell a real escape from a stray '%'.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes bytes only; callers turn the result into text as UTF-8. '+' becomes a space, a valid %XX
// becomes its byte, and a malformed escape is copied as it stands: "a%2Bb+c%zz" gives "a+b c%zz".
QByteArray percentDecode(const QByteArray &in)
{
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < in.size() && hexValue(in[i + 1]) >= 0 && hexValue(in[i + 2]) >= 0) {
            out += char(hexValue(in[i + 1]) * 16 + hexValue(in[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Only replies from served folders use this; any other suffix falls back to a generic byte stream.
QByteArray guessContentType(const QString &fileName)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("xml"))
        return "text/xml; charset=utf-8";
    if (suffix == QLatin1String("html") || suffix == QLatin1String("htm"))
        return "text/html; charset=utf-8";
    if (suffix == QLatin1String("txt"))
        return "text/plain; charset=utf-8";
    if (suffix == QLatin1String("json"))
        return "application/json";
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return "image/jpeg";
    if (suffix == QLatin1String("png"))
        return "image/png";
    return "application/octet-stream";
}

// httplib keeps the peer's address among the headers; it never was on the wire.
bool isPseudoHeader(const std::string &name)
{
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// httplib gives a worker no way to leave a kept-alive connection early, so a client that
// holds one open would hold up stop() for the keep-alive time-out. After the listener is
// closed, shutting the accepted sockets down (never closing them: their workers do that)
// lets every worker finish at once. Accepted sockets are the connected ones whose local
// end is our port; a client socket of this process has an ephemeral local port instead.
void shutdownAcceptedSockets(int port)
{
    // Walks this process's open descriptors, which relies on Linux's /proc. The directory stream's
    // own descriptor and the non-numeric entries "." and ".." are skipped.
    DIR *dir = opendir("/proc/self/fd");
    if (!dir)
        return;
    const int ownFd = dirfd(dir);
    while (dirent *entry = readdir(dir)) {
        char *end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == ownFd)
            continue;
        sockaddr_in local {};
        socklen_t len = sizeof local;
        if (getsockname(int(fd), reinterpret_cast<sockaddr *>(&local), &len) != 0 || local.sin_family != AF_INET
            || ntohs(local.sin_port) != port || local.sin_addr.s_addr != htonl(INADDR_LOOPBACK))
            continue;
        // getpeername fails on a socket that is not connected, such as a listener, so only live
        // connections are shut down.
        sockaddr_in peer {};
        len = sizeof peer;
        if (getpeername(int(fd), reinterpret_cast<sockaddr *>(&peer), &len) != 0)
            continue;
        ::shutdown(int(fd), SHUT_RDWR);
    }
    closedir(dir);
}

// times counts down on each matching request and the entry is erased at zero. A fault stored with
// times 0 stays in the table but never fires.
struct FaultEntry {
    Fault fault;
    int times; // < 0: unlimited
};

} // namespace

// The first header with a matching name wins, compared case-insensitively. An absent header and an
// empty one both give an empty array.
QByteArray Request::header(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

// Names compare case-sensitively and the first match wins. An absent field gives an empty string.
static QString fieldValue(const Fields &fields, const QString &name)
{
    for (const auto &f : fields) {
        if (f.first == name)
            return f.second;
    }
    return {};
}

QString Request::queryValue(const QString &name) const
{
    return fieldValue(query, name);
}

QString Request::formValue(const QString &name) const
{
    return fieldValue(form, name);
}

Reply Reply::text(const QString &body, int status)
{
    Reply r;
    r.status = status;
    r.body = body.toUtf8();
    return r;
}

// Starts from text() so the body is UTF-8, then sets the XML content type.
Reply Reply::xml(const QString &body, int status)
{
    Reply r = text(body, status);
    r.contentType = "text/xml; charset=utf-8";
    return r;
}

Reply Reply::bytes(const QByteArray &body, const QByteArray &contentType)
{
    Reply r;
    r.body = body;
    r.contentType = contentType;
    return r;
}

// Carries no body, only the status and a UTF-8 Location header.
Reply Reply::redirect(const QString &location, int status)
{
    Reply r;
    r.status = status;
    r.headers.append({"Location", location.toUtf8()});
    return r;
}

// Empty pairs are skipped, a name without '=' gets an empty value, and duplicates are kept in
// order. "a=1&&b&a=2" gives (a,1), (b,""), (a,2), so queryValue("a") returns "1".
Fields decodeForm(const QByteArray &encoded)
{
    Fields fields;
    if (encoded.isEmpty())
        return fields;
    for (const QByteArray &pair : encoded.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf('=');
        const QByteArray name = eq < 0 ? pair : pair.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        fields.append({QString::fromUtf8(percentDecode(name)), QString::fromUtf8(percentDecode(value))});
    }
    return fields;
}

// mutex guards the route tables, faults and log. stopMutex guards only the stop flags, so reply
// streams can wait on it without blocking request handling.
struct PlatformServer::Impl {
    // Routes and log.
    mutable std::mutex mutex;
    mutable std::condition_variable logChanged;
    std::map<QString, std::map<QByteArray, Reply>> replies;
    std::map<QString, Handler> handlers;
    std::map<QString, Reply> files;
    // Searched in the order added, and the first prefix that matches wins.
    QList<QPair<QString, QString>> folders; // prefix key, folder
    std::map<QString, FaultEntry> faults;
    // The pause between pieces of a Slow reply.
    int slowIntervalMs = 100;
    QList<Request> log;
    // Distinct client ports seen since the last clearLog, which connectionCount reports as
    // connections.
    std::set<int> remotePorts;

    // Server.
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;
    std::mutex stopMutex;
    std::condition_variable stopChanged;
    bool stopping = false;
    bool listenDone = false;

    // The path comes decoded by httplib, while rawQuery keeps the query undecoded. The body is
    // parsed as a form only when the content type is URL-encoded, and httplib's address
    // pseudo-headers are dropped.
    static Request convert(const httplib::Request &in)
    {
        Request r;
        r.method = QByteArray::fromStdString(in.method);
        r.path = QString::fromUtf8(QByteArray::fromStdString(in.path));
        r.target = QByteArray::fromStdString(in.target);
        if (const qsizetype q = r.target.indexOf('?'); q >= 0)
            r.rawQuery = r.target.mid(q + 1);
        r.query = decodeForm(r.rawQuery);
        for (const auto &[name, value] : in.headers) {
            if (!isPseudoHeader(name))
                r.headers.append({QByteArray::fromStdString(name), QByteArray::fromStdString(value)});
        }
        r.body = QByteArray::fromStdString(in.body);
        if (r.header("Content-Type").toLower().startsWith("application/x-www-form-urlencoded"))
            r.form = decodeForm(r.body);
        r.remotePort = in.remote_port;
        return r;
    }

    // Waits up to ms; true when the server is stopping.
    bool waitForStop(int ms)
    {
        std::unique_lock lock(stopMutex);
        // Returns true at once if stop() has already flagged stopping. Stall and Slow streams use
        // this, so stop() never waits out their pauses.
        return stopChanged.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
    }

    // The part of the path after the prefix is looked up inside the folder: with the key "/docs/",
    // "/docs/a/b.txt" reads "a/b.txt". Empty paths, backslashes, NULs, ".." segments and a leading
    // extra slash all give 404, as does a missing or unreadable file.
    Reply fromFolder(const QString &path, const QString &prefixKey, const QString &folder) const
    {
        const QString relative = path.mid(prefixKey.size());
        const QStringList parts = relative.split(QLatin1Char('/'));
        const bool unsafe = relative.isEmpty() || relative.contains(QLatin1Char('\\')) || relative.contains(QChar(0))
            || parts.contains(QStringLiteral("..")) || parts.first().isEmpty();
        if (!unsafe) {
            QFile f(QDir(folder).filePath(relative));
            if (QFileInfo(f.fileName()).isFile() && f.open(QIODevice::ReadOnly))
                return Reply::bytes(f.readAll(), guessContentType(f.fileName()));
        }
        return Reply::text(QStringLiteral("Not Found"), 404);
    }

    // What the routes say about a request, without faults.
    Reply resolve(const Request &req, std::optional<Fault> &fault)
    {
        Handler handler;
        std::optional<Reply> reply;
        QString folderPrefix;
        QString folder;
        {
            // Everything is looked up under the lock, but the handler runs after it is released,
            // so a handler may call the server's own setters without deadlocking on the
            // non-recursive mutex.
            std::lock_guard lock(mutex);
            const QString key = routeKey(req.path);
            // The fault is consumed even when the route ends up as 404. A negative count is never
            // decremented, so that fault fires forever.
            if (auto f = faults.find(key); f != faults.end() && f->second.times != 0) {
                fault = f->second.fault;
                if (f->second.times > 0 && --f->second.times == 0)
                    faults.erase(f);
            }
            // A handler beats a canned reply, a canned reply beats an added file, and an added
            // file beats a served folder.
            if (auto h = handlers.find(key); h != handlers.end()) {
                handler = h->second;
            } else if (auto r = replies.find(key); r != replies.end()) {
                // setReply stores methods upper-cased; a reply registered under "*" answers any
                // method that has no entry of its own.
                if (auto m = r->second.find(req.method); m != r->second.end())
                    reply = m->second;
                else if (auto any = r->second.find("*"); any != r->second.end())
                    reply = any->second;
            }
            if (!handler && !reply) {
                if (auto file = files.find(key); file != files.end()) {
                    reply = file->second;
                } else {
                    for (const auto &[prefix, dir] : folders) {
                        if (key.startsWith(prefix)) {
                            folderPrefix = prefix;
                            folder = dir;
                            break;
                        }
                    }
                }
            }
        }
        if (handler) {
            // A handler that throws turns into a 500 instead of escaping into the httplib worker.
            try {
                return handler(req);
            } catch (...) {
                return Reply::text(QStringLiteral("handler failed"), 500);
            }
        }
        if (reply)
            return *reply;
        if (!folder.isEmpty())
            return fromFolder(req.path, folderPrefix, folder);
        return Reply::text(QStringLiteral("Not Found"), 404);
    }

    void record(const Request &req)
    {
        std::lock_guard lock(mutex);
        log.append(req);
        remotePorts.insert(req.remotePort);
        logChanged.notify_all();
    }

    void handle(const httplib::Request &in, httplib::Response &res)
    {
        const Request req = convert(in);
        std::optional<Fault> fault;
        const Reply reply = resolve(req, fault);
        // The request is logged only after its reply is worked out, so waitForRequests wakes once
        // a handler has run, possibly before the reply has gone out.
        record(req);

        // Discards the resolved reply entirely, headers included.
        if (fault == Fault::ServerError) {
            res.status = 500;
            res.set_content("Internal Server Error", "text/plain; charset=utf-8");
            return;
        }
        res.status = reply.status;
        for (const auto &h : reply.headers)
            res.set_header(h.first.toStdString(), h.second.toStdString());
        const std::string contentType = reply.contentType.toStdString();
        auto body = std::make_shared<std::string>(reply.body.toStdString());

        if (fault == Fault::Stall) {
            // Declares at least one byte so the client waits for a body. Nothing is ever sent; the
            // worker polls every 20 ms until stop() or until the client goes away, then drops the
            // connection.
            res.set_content_provider(
                std::max<size_t>(body->size(), 1), contentType, [this](size_t, size_t, httplib::DataSink &sink) {
                    while (!waitForStop(20)) {
                        if (!sink.is_writable())
                            break; // the client gave up
                    }
                    return false; // closes the connection
                });
        } else if (fault == Fault::CutOff) {
            // Sends half the declared length and closes: a 10-byte body sends 5 of 10. A body
            // under 2 bytes sends nothing.
            res.set_content_provider(
                std::max<size_t>(body->size(), 1), contentType, [body](size_t, size_t, httplib::DataSink &sink) {
                    if (body->size() >= 2)
                        sink.write(body->data(), body->size() / 2);
                    return false;
                });
        } else if (fault == Fault::Slow && !body->empty()) {
            int interval = 0;
            {
                std::lock_guard lock(mutex);
                interval = slowIntervalMs;
            }
            // Rounds up so there are at most five pieces: 12 bytes give pieces of 3 at offsets 0,
            // 3, 6 and 9. The wait comes between pieces, not after the last one.
            const size_t piece = (body->size() + 4) / 5;
            res.set_content_provider(body->size(), contentType,
                [this, body, piece, interval](size_t offset, size_t length, httplib::DataSink &sink) {
                    const size_t n = std::min(piece, length);
                    if (!sink.write(body->data() + offset, n))
                        return false;
                    // A stop during the pause abandons the rest of the reply.
                    if (offset + n < body->size() && waitForStop(interval))
                        return false;
                    return true;
                });
        } else {
            res.set_content(*body, contentType);
        }
    }
};

PlatformServer::PlatformServer() : d(std::make_unique<Impl>()) { }

PlatformServer::~PlatformServer()
{
    stop();
}

bool PlatformServer::start(int port)
{
    // A second start without stop() fails instead of replacing the running server.
    if (d->server)
        return false;
    auto server = std::make_unique<httplib::Server>();
    // Stalled and slow replies each hold a worker; leave room for the rest.
    server->new_task_queue = [] { return new httplib::ThreadPool(16); };
    server->set_keep_alive_max_count(1000);
    // Headers and body go out in separate writes: without this every reply waits for the
    // client's delayed acknowledgement (about 40 ms on loopback).
    server->set_tcp_nodelay(true);
    // The raw Impl pointer stays valid because the destructor calls stop(), which joins the
    // listener and frees the httplib server before d goes.
    auto handler = [impl = d.get()](const httplib::Request &req, httplib::Response &res) { impl->handle(req, res); };
    const std::string any = ".*";
    server->Get(any, handler);
    // Posted bodies are read here: the library's own reading refuses forms over 8 KB, and
    // result uploads are larger.
    server->Post(
        any, [impl = d.get()](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &read) {
            httplib::Request full = req;
            read([&full](const char *data, size_t n) {
                full.body.append(data, n);
                return true;
            });
            impl->handle(full, res);
        });
    server->Put(any, handler);
    server->Patch(any, handler);
    server->Delete(any, handler);
    server->Options(any, handler);

    int bound = -1;
    // Port 0 asks for any free port. The library reports failure as -1, and the check below also
    // rejects 0.
    if (port == 0)
        bound = server->bind_to_any_port(kLocalHost.toStdString());
    else if (server->bind_to_port(kLocalHost.toStdString(), port))
        bound = port;
    if (bound <= 0)
        return false;

    {
        // Clears the flags left by an earlier stop() so the server can be started again.
        std::lock_guard lock(d->stopMutex);
        d->stopping = false;
        d->listenDone = false;
    }
    d->port = bound;
    httplib::Server *raw = server.get();
    d->server = std::move(server);
    d->thread = std::thread([impl = d.get(), raw] {
        raw->listen_after_bind();
        std::lock_guard lock(impl->stopMutex);
        impl->listenDone = true;
        impl->stopChanged.notify_all();
    });
    // stop() is a no-op until the listener runs, so wait for it here.
    std::unique_lock lock(d->stopMutex);
    // Also stops waiting when listening has already ended, so start() returns true as soon as the
    // listener thread is up or gone.
    while (!raw->is_running() && !d->listenDone)
        d->stopChanged.wait_for(lock, std::chrono::milliseconds(1));
    return true;
}

void PlatformServer::stop()
{
    if (!d->server)
        return;
    {
        std::lock_guard lock(d->stopMutex);
        d->stopping = true;
        d->stopChanged.notify_all();
    }
    // Closes the listener, but listen_after_bind returns only when its workers finish, and
    // kept-alive connections keep them busy.
    d->server->stop();
    std::unique_lock lock(d->stopMutex);
    while (!d->listenDone) {
        lock.unlock();
        // Repeated every 100 ms because a connection accepted just before the listener closed can
        // appear between scans. The lock is dropped while the descriptors are scanned.
        shutdownAcceptedSockets(d->port);
        lock.lock();
        d->stopChanged.wait_for(lock, std::chrono::milliseconds(100), [this] { return d->listenDone; });
    }
    lock.unlock();
    d->thread.join();
    // Freed only after the join, so isRunning() turns false and start() can run again.
    d->server.reset();
}

// True from a successful start() until stop(), whether or not the listener thread is still
// serving.
bool PlatformServer::isRunning() const
{
    return d->server != nullptr;
}

int PlatformServer::port() const
{
    return d->port;
}

// Uses the bound port, so before start() it reads port 0.
QString PlatformServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(d->port);
}

QString PlatformServer::url(const QString &pathAndQuery) const
{
    return baseUrl() + pathAndQuery;
}

void PlatformServer::setReply(const QByteArray &method, const QString &path, const Reply &reply)
{
    std::lock_guard lock(d->mutex);
    // Replaces any earlier reply for the same path and method.
    d->replies[routeKey(path)][method.toUpper()] = reply;
}

void PlatformServer::setHandler(const QString &path, Handler handler)
{
    std::lock_guard lock(d->mutex);
    d->handlers[routeKey(path)] = std::move(handler);
}

void PlatformServer::addFile(const QString &path, const QByteArray &content, const QByteArray &contentType)
{
    std::lock_guard lock(d->mutex);
    d->files[routeKey(path)] = Reply::bytes(content, contentType);
}

// The trailing slash keeps "/docs" from matching "/docsx/...". Prefixes are appended, so an
// earlier registration of an overlapping prefix wins.
void PlatformServer::serveFolder(const QString &prefix, const QString &folder)
{
    QString key = routeKey(prefix);
    if (!key.endsWith(QLatin1Char('/')))
        key += QLatin1Char('/');
    std::lock_guard lock(d->mutex);
    d->folders.append({key, folder});
}

// Leaves served folders and faults for the path in place.
void PlatformServer::removeRoute(const QString &path)
{
    const QString key = routeKey(path);
    std::lock_guard lock(d->mutex);
    d->replies.erase(key);
    d->handlers.erase(key);
    d->files.erase(key);
}

void PlatformServer::setFault(const QString &path, Fault fault, int times)
{
    std::lock_guard lock(d->mutex);
    // Replaces any earlier fault for the path and restarts its count.
    d->faults[routeKey(path)] = FaultEntry {fault, times};
}

void PlatformServer::clearFault(const QString &path)
{
    std::lock_guard lock(d->mutex);
    d->faults.erase(routeKey(path));
}

void PlatformServer::setSlowIntervalMs(int ms)
{
    std::lock_guard lock(d->mutex);
    d->slowIntervalMs = ms;
}

QList<Request> PlatformServer::requests() const
{
    std::lock_guard lock(d->mutex);
    return d->log;
}

// Matches the route key, so the comparison ignores case, and the query string is never part of it.
QList<Request> PlatformServer::requests(const QString &path) const
{
    const QString key = routeKey(path);
    QList<Request> out;
    std::lock_guard lock(d->mutex);
    for (const auto &r : d->log) {
        if (routeKey(r.path) == key)
            out.append(r);
    }
    return out;
}

// An empty path counts every request in the log.
int PlatformServer::requestCount(const QString &path) const
{
    if (path.isEmpty()) {
        std::lock_guard lock(d->mutex);
        return int(d->log.size());
    }
    return int(requests(path).size());
}

int PlatformServer::connectionCount() const
{
    std::lock_guard lock(d->mutex);
    return int(d->remotePorts.size());
}

void PlatformServer::clearLog()
{
    std::lock_guard lock(d->mutex);
    d->log.clear();
    d->remotePorts.clear();
}

// Counts only requests logged since the last clearLog. The predicate is checked again under the
// mutex each time record() notifies, and the call returns false if the time-out passes first.
bool PlatformServer::waitForRequests(int count, int timeoutMs, const QString &path) const
{
    const QString key = path.isEmpty() ? QString() : routeKey(path);
    auto enough = [&] {
        if (key.isEmpty())
            return d->log.size() >= count;
        int n = 0;
        for (const auto &r : d->log)
            n += routeKey(r.path) == key ? 1 : 0;
        return n >= count;
    };
    std::unique_lock lock(d->mutex);
    return d->logChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), enough);
}

} // namespace testplatform
