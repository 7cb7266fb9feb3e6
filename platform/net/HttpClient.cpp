#include "platform/net/HttpClient.h"

#include "platform/net/CurlLoop.h"
#include "platform/net/LazyCurl.h"

#include <QFile>
#include <QThread>

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace net {

namespace {

using SteadyClock = std::chrono::steady_clock;

using detail::initCurlOnce;

// Where the body of one transfer goes and what the callbacks saw.
struct Transfer {
    QByteArray *memory = nullptr;
    QIODevice *file = nullptr;
    bool writeFailed = false;
    QString writeError;
    qint64 bytes = 0;
    Headers headers;
    bool requestSent = false; // connection made or reused; the idle limit counts from here
    SteadyClock::time_point lastActivity = SteadyClock::now();
    curl_off_t uploaded = 0;
    curl_off_t downloaded = 0;
};

// The reason a write failed: the system's (a file device's own text can be "Unknown error"
// when its buffer was flushed short), else the device's.
QString systemReason(const QIODevice &device, int error)
{
    if (error != 0)
        return QString::fromLocal8Bit(std::strerror(error));
    return device.errorString();
}

size_t onWrite(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const size_t n = size * count;
    t->lastActivity = SteadyClock::now();
    if (t->file) {
        // A write the disk cuts short reports no error; writing the rest again gets the reason.
        qint64 done = 0;
        while (done < qint64(n)) {
            errno = 0;
            const qint64 w = t->file->write(data + done, qint64(n) - done);
            if (w <= 0)
                break;
            done += w;
        }
        if (done != qint64(n)) {
            t->writeFailed = true;
            t->writeError = systemReason(*t->file, errno);
            return 0; // ends the transfer with a write error
        }
    } else if (t->memory) {
        t->memory->append(data, qsizetype(n));
    }
    t->bytes += qint64(n);
    return n;
}

size_t onHeader(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const size_t n = size * count;
    t->lastActivity = SteadyClock::now();
    const QByteArray line = QByteArray(data, qsizetype(n)).trimmed();
    if (line.startsWith("HTTP/")) {
        t->headers.clear(); // a new reply (after a redirect or an interim 1xx) begins
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        t->headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return n;
}

int onProgress(void *user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow)
{
    auto *t = static_cast<Transfer *>(user);
    if (dlnow != t->downloaded || ulnow != t->uploaded) {
        t->downloaded = dlnow;
        t->uploaded = ulnow;
        t->lastActivity = SteadyClock::now();
    }
    return 0;
}

int onPrereq(void *user, char *, char *, int, int)
{
    auto *t = static_cast<Transfer *>(user);
    t->requestSent = true;
    t->lastActivity = SteadyClock::now();
    return CURL_PREREQFUNC_OK;
}

bool abortWanted(const HttpOptions &options)
{
    if (options.abortRequested && options.abortRequested())
        return true;
    QThread *thread = QThread::currentThread();
    return thread && thread->isInterruptionRequested();
}

} // namespace

QByteArray HttpResponse::header(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

QByteArray encodeUrl(const QString &url)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray in = url.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    for (const char ch : in) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' || c == '{'
            || c == '|' || c == '}') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        } else {
            out += ch;
        }
    }
    return out;
}

// The easy handle carries the options of one request; the multi handle owns the cache of
// kept-alive connections, so both live as long as the client. Driving the transfer through
// the multi interface lets the idle limit be enforced to the millisecond (curl's own
// low-speed check counts whole seconds) and lets an abort request end it promptly.
struct HttpClient::Impl {
    CURL *easy = nullptr;
    CURLM *multi = nullptr;
    long lastNewConnections = 0;
    QByteArray origin; // scheme and authority of the last request: where its connection goes

    // A client's handles outlive it in a small pool, with their kept-alive connections, for
    // the next client to take: a thread made for one cycle reaches the platform over the
    // connection the last cycle left. A handle pair is only ever used by one client, so one
    // thread, at a time; libcurl drops a pooled connection the server has closed meanwhile,
    // and one idle for longer than its age limit.
    static Impl *take(const QByteArray &origin);
    static void park(Impl *impl);
    struct Parked {
        std::mutex lock;
        QList<Impl *> handles; // the most recently parked last
    };
    static Parked &parked();

    Impl()
    {
        initCurlOnce();
        easy = curl_easy_init();
        multi = curl_multi_init();
    }
    ~Impl()
    {
        if (multi)
            curl_multi_cleanup(multi);
        if (easy)
            curl_easy_cleanup(easy);
    }

    // Sets the options every request shares; the caller adds method and body afterwards.
    void prepare(const QByteArray &url, Transfer &t, const HttpOptions &o, char *errorBuffer)
    {
        curl_easy_reset(easy); // keeps live connections
        curl_easy_setopt(easy, CURLOPT_URL, url.constData());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(std::max(1, o.connectTimeoutMs)));
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, o.followRedirects ? 1L : 0L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onWrite);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
        curl_easy_setopt(easy, CURLOPT_PREREQDATA, &t);
        // Without the hook (an older libcurl) the idle limit counts from the start instead.
        if (curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, onPrereq) != CURLE_OK)
            t.requestSent = true;
    }

    HttpResponse run(Transfer &t, const HttpOptions &o, const char *errorBuffer)
    {
        HttpResponse r;
        const auto idleLimit = std::chrono::milliseconds(std::max(1, o.idleTimeoutMs));
        const int pollMs = std::clamp(o.idleTimeoutMs / 10, 5, 100);
        t.lastActivity = SteadyClock::now();
        const detail::LoopOutcome loop = detail::driveTransfer(
            multi, easy, pollMs, [&] { return t.requestSent && SteadyClock::now() - t.lastActivity > idleLimit; },
            [&] { return abortWanted(o); });
        if (!loop.started) {
            r.error = QStringLiteral("cannot start the transfer");
            return r;
        }
        const bool idle = loop.idle, aborted = loop.aborted, done = loop.done;
        const CURLcode rc = loop.rc;
        // Removing an unfinished transfer closes its connection; a finished one goes back
        // to the cache for the next request.
        curl_multi_remove_handle(multi, easy);

        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        long connects = 0;
        curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects);
        lastNewConnections = connects;
        r.status = status;
        r.bytes = t.bytes;
        r.headers = t.headers;
        r.aborted = aborted;

        if (aborted) {
            r.error = QStringLiteral("transfer aborted");
        } else if (idle) {
            r.error = QStringLiteral("no data for %1 ms").arg(o.idleTimeoutMs);
        } else if (!done) {
            r.error = QStringLiteral("transfer did not finish");
        } else if (t.writeFailed) {
            r.error = QStringLiteral("cannot write the file: %1").arg(t.writeError);
        } else if (rc != CURLE_OK) {
            r.error = QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc));
        } else if (status < 200) {
            r.error = QStringLiteral("no HTTP reply");
        } else if (status >= 400) {
            r.error = QStringLiteral("HTTP status %1").arg(status);
        } else {
            curl_off_t announced = -1;
            curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
            if (announced >= 0 && status != 204 && status != 304 && announced != curl_off_t(t.bytes))
                r.error = QStringLiteral("reply cut off: %1 of %2 bytes").arg(t.bytes).arg(qint64(announced));
            else if (o.expectedBytes >= 0 && t.bytes != o.expectedBytes)
                r.error = QStringLiteral("%1 bytes where %2 were expected").arg(t.bytes).arg(o.expectedBytes);
            else
                r.ok = true;
        }
        return r;
    }

    HttpResponse request(const QString &url, const QByteArray *postBody, const Headers &headers, const HttpOptions &o,
        QByteArray *memory, QIODevice *file)
    {
        if (!easy || !multi) {
            HttpResponse r;
            r.error = detail::clientUnavailable(QStringLiteral("HTTP client"));
            return r;
        }
        Transfer t;
        t.memory = memory;
        t.file = file;
        char errorBuffer[CURL_ERROR_SIZE] = {};
        const QByteArray encodedUrl = encodeUrl(url);
        prepare(encodedUrl, t, o, errorBuffer);

        curl_slist *list = nullptr;
        for (const auto &h : headers)
            list = curl_slist_append(list, (h.first + ": " + h.second).constData());
        // No "Expect: 100-continue": a post goes out whole at once, and a server that
        // ignores that header would cost a second per larger post.
        list = curl_slist_append(list, "Expect:");
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
        if (postBody) {
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(postBody->size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, postBody->constData());
        } else {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        }
        HttpResponse r = run(t, o, errorBuffer);
        // Drop every pointer into this frame (headers, error buffer, callback data); the
        // kept-alive connections stay in the multi handle.
        curl_easy_reset(easy);
        curl_slist_free_all(list);
        return r;
    }
};

namespace {

// Pooled handle pairs beyond this are closed: a few threads' worth.
constexpr qsizetype kParkedClients = 4;

QByteArray originOf(const QString &url)
{
    const QByteArray u = url.toUtf8().toLower();
    const qsizetype scheme = u.indexOf("://");
    if (scheme < 0)
        return u;
    qsizetype end = scheme + 3;
    while (end < u.size() && u[end] != '/' && u[end] != '?' && u[end] != '#')
        ++end;
    return u.left(end);
}

} // namespace

HttpClient::Impl::Parked &HttpClient::Impl::parked()
{
    // Never destroyed: a thread's own client may end after the program's statics.
    static auto *handles = new Parked;
    return *handles;
}

HttpClient::Impl *HttpClient::Impl::take(const QByteArray &origin)
{
    Parked &parked = Impl::parked();
    {
        const std::lock_guard<std::mutex> lock(parked.lock);
        // One that went where this request goes; else the freshest.
        for (qsizetype i = parked.handles.size() - 1; i >= 0; --i) {
            if (parked.handles[i]->origin == origin)
                return parked.handles.takeAt(i);
        }
        if (!parked.handles.isEmpty())
            return parked.handles.takeLast();
    }
    return new Impl;
}

void HttpClient::Impl::park(Impl *impl)
{
    if (!impl)
        return;
    if (!impl->easy || !impl->multi) {
        delete impl;
        return;
    }
    Impl *closed = nullptr;
    {
        Parked &parked = Impl::parked();
        const std::lock_guard<std::mutex> lock(parked.lock);
        parked.handles.append(impl);
        if (parked.handles.size() > kParkedClients)
            closed = parked.handles.takeFirst();
    }
    delete closed;
}

HttpClient::HttpClient() = default;

HttpClient::~HttpClient()
{
    Impl::park(d);
}

HttpClient::Impl &HttpClient::impl(const QString &url)
{
    const QByteArray origin = originOf(url);
    if (!d)
        d = Impl::take(origin);
    d->origin = origin;
    return *d;
}

HttpResponse HttpClient::postForm(const QString &url, const QByteArray &body, const HttpOptions &options)
{
    const Headers headers {{"Content-Type", "application/x-www-form-urlencoded"}};
    QByteArray reply;
    HttpResponse r = impl(url).request(url, &body, headers, options, &reply, nullptr);
    r.body = reply;
    return r;
}

HttpResponse HttpClient::post(
    const QString &url, const QByteArray &body, const Headers &headers, const HttpOptions &options)
{
    QByteArray reply;
    HttpResponse r = impl(url).request(url, &body, headers, options, &reply, nullptr);
    r.body = reply;
    return r;
}

HttpResponse HttpClient::get(const QString &url, const HttpOptions &options)
{
    QByteArray reply;
    HttpResponse r = impl(url).request(url, nullptr, {}, options, &reply, nullptr);
    r.body = reply;
    return r;
}

HttpResponse HttpClient::getToFile(const QString &url, const QString &filePath, const HttpOptions &options)
{
    // A fixed companion name rather than a random one, so a download cut short by a crash
    // leaves one stale ".part" that the next attempt overwrites, not a growing litter.
    QFile part(filePath + QStringLiteral(".part"));
    if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        HttpResponse r;
        r.error = QStringLiteral("cannot create %1: %2").arg(part.fileName(), part.errorString());
        return r;
    }
    HttpResponse r = getToDevice(url, part, options);
    errno = 0;
    if (r.ok && !part.flush()) {
        r.ok = false;
        r.error = QStringLiteral("cannot write the file: %1").arg(systemReason(part, errno));
    }
    part.close();
    if (r.ok) {
        // rename(2) replaces an existing file in one step; QFile::rename would refuse.
        if (std::rename(QFile::encodeName(part.fileName()).constData(), QFile::encodeName(filePath).constData()) != 0) {
            r.ok = false;
            r.error = QStringLiteral("cannot rename %1 to %2: %3")
                          .arg(part.fileName(), filePath, QString::fromLocal8Bit(std::strerror(errno)));
        }
    }
    if (!r.ok)
        part.remove();
    return r;
}

HttpResponse HttpClient::getToDevice(const QString &url, QIODevice &out, const HttpOptions &options)
{
    return impl(url).request(url, nullptr, {}, options, nullptr, &out);
}

long HttpClient::lastNewConnections() const
{
    return d ? d->lastNewConnections : 0;
}

HttpClient &HttpClient::forThread()
{
    thread_local HttpClient client;
    return client;
}

} // namespace net
