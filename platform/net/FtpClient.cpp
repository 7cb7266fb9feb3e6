#include "platform/net/FtpClient.h"

#include "platform/net/CurlLoop.h"
#include "platform/net/LazyCurl.h"

#include <QByteArrayList>
#include <QFile>
#include <QThread>
#include <QUrl>

#include <curl/curl.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <mutex>

namespace net {

namespace {

using SteadyClock = std::chrono::steady_clock;

using detail::initCurlOnce;

// Text that goes into a command line: CR, LF or NUL would end the command early and let the
// rest be read as a command of its own.
bool isCommandSafe(const QString &s)
{
    return !s.contains(QLatin1Char('\r')) && !s.contains(QLatin1Char('\n')) && !s.contains(QChar(0));
}

int portOf(const sockaddr *addr)
{
    if (addr->sa_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in *>(addr)->sin_port);
    if (addr->sa_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 *>(addr)->sin6_port);
    return -1;
}

// The directory of a "257" reply: the text between the first quote and its closing quote,
// a doubled quote standing for one.
QString parsePwdReply(const QString &text)
{
    const qsizetype start = text.indexOf(QLatin1Char('"'));
    if (start < 0)
        return {};
    QString dir;
    for (qsizetype i = start + 1; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('"')) {
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                dir += QLatin1Char('"');
                ++i;
                continue;
            }
            return dir;
        }
        dir += text[i];
    }
    return {};
}

} // namespace

// One easy handle on a multi handle that owns the cache holding the control connection
// between steps. libcurl is URL-driven: every step is a transfer on the same URL with
// FTPMETHOD_NOCWD, so libcurl itself never changes directory, and the step's own command
// goes in as a QUOTE command. The "*" prefix keeps a refused command from closing the
// connection; the reply code tells the step's outcome.
struct FtpClient::Impl {
    FtpOptions options;
    CURL *easy = nullptr;
    CURLM *multi = nullptr;
    QByteArray baseUrl;
    int port = 0;
    bool loggedIn = false;
    bool refusedReconnect = false;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    // What the callbacks of the running step saw.
    QByteArrayList lines;
    SteadyClock::time_point lastActivity = SteadyClock::now();
    curl_off_t uploaded = 0;
    QFile *source = nullptr;
    bool readFailed = false;

    static size_t onHeader(char *data, size_t size, size_t count, void *user)
    {
        auto *d = static_cast<Impl *>(user);
        const size_t n = size * count;
        d->lastActivity = SteadyClock::now();
        d->lines.append(QByteArray(data, qsizetype(n)).trimmed());
        return n;
    }

    static size_t onWrite(char *, size_t size, size_t count, void *)
    {
        return size * count; // no step downloads anything
    }

    static size_t onRead(char *buffer, size_t size, size_t count, void *user)
    {
        auto *d = static_cast<Impl *>(user);
        if (!d->source)
            return 0;
        const qint64 n = d->source->read(buffer, qint64(size * count));
        if (n < 0) {
            d->readFailed = true;
            return CURL_READFUNC_ABORT;
        }
        return size_t(n);
    }

    static int onProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow)
    {
        auto *d = static_cast<Impl *>(user);
        if (ulnow != d->uploaded) {
            d->uploaded = ulnow;
            d->lastActivity = SteadyClock::now();
        }
        return 0;
    }

    static curl_socket_t onOpenSocket(void *user, curlsocktype, curl_sockaddr *address)
    {
        auto *d = static_cast<Impl *>(user);
        // Once logged in, the only sockets a step may open are data connections. One to the
        // control port means libcurl found the session dead and wants to log in afresh.
        if (d->loggedIn && portOf(&address->addr) == d->port) {
            d->refusedReconnect = true;
            return CURL_SOCKET_BAD;
        }
        return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    }

    Impl(const FtpOptions &o) : options(o) { initCurlOnce(); }
    ~Impl() { close(); }

    void close()
    {
        // Cleaning up the multi handle closes the cached control connection, which sends QUIT
        // and waits for its reply (bounded by the server response time-out).
        if (multi)
            curl_multi_cleanup(multi);
        if (easy)
            curl_easy_cleanup(easy);
        multi = nullptr;
        easy = nullptr;
        loggedIn = false;
    }

    bool open(const QString &host, int p, const QString &user, const QString &password)
    {
        easy = curl_easy_init();
        multi = curl_multi_init();
        if (!easy || !multi)
            return false;
        port = p;
        const QString h = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
        baseUrl = "ftp://" + QUrl::toPercentEncoding(h, "[]:") + ':' + QByteArray::number(p) + '/';
        const long responseSeconds = long((std::max(1, options.responseTimeoutMs) + 999) / 1000);

        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "ftp");
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
        // Given apart from the URL, so "%" or "@" in a password is taken literally.
        curl_easy_setopt(easy, CURLOPT_USERNAME, user.toUtf8().constData());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, password.toUtf8().constData());
        curl_easy_setopt(easy, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_NOCWD));
        curl_easy_setopt(easy, CURLOPT_FTP_USE_EPSV, 1L);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(std::max(1, options.connectTimeoutMs)));
        // Our own loop watches every step to the millisecond; this bounds the QUIT at the
        // end, which libcurl waits for on its own.
        curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, responseSeconds);
        curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, 24L * 3600L); // a session is never "too old" to reuse
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onWrite);
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, onRead);
        curl_easy_setopt(easy, CURLOPT_READDATA, this);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, onOpenSocket);
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
        curl_easy_setopt(easy, CURLOPT_URL, baseUrl.constData());
        return true;
    }

    // Runs one transfer. idleLimitMs 0 leaves the time limit to libcurl (the login).
    FtpResult run(int idleLimitMs)
    {
        FtpResult r;
        lines.clear();
        uploaded = 0;
        readFailed = false;
        refusedReconnect = false;
        errorBuffer[0] = 0;
        lastActivity = SteadyClock::now();

        const int pollMs = idleLimitMs > 0 ? std::clamp(idleLimitMs / 10, 5, 100) : 100;
        const detail::LoopOutcome loop = detail::driveTransfer(
            multi, easy, pollMs,
            [&] {
                return idleLimitMs > 0 && SteadyClock::now() - lastActivity > std::chrono::milliseconds(idleLimitMs);
            },
            [] {
                QThread *thread = QThread::currentThread();
                return thread && thread->isInterruptionRequested();
            });
        if (!loop.started) {
            r.error = QStringLiteral("cannot start the FTP command");
            return r;
        }
        const bool idle = loop.idle, aborted = loop.aborted, done = loop.done;
        const CURLcode rc = loop.rc;
        // The connection stays in the multi handle's cache only while the session is alive;
        // the handle must still be in the multi handle to find it.
        curl_socket_t socket = CURL_SOCKET_BAD;
        if (!done || curl_easy_getinfo(easy, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK || socket == CURL_SOCKET_BAD)
            loggedIn = false;
        // An unfinished step leaves the connection in an unknown state; removing the handle
        // then closes it.
        curl_multi_remove_handle(multi, easy);

        // The last complete reply: "ddd text" (continuation lines of a multi-line reply
        // carry "ddd-" or no code).
        for (qsizetype i = lines.size() - 1; i >= 0; --i) {
            const QByteArray &line = lines[i];
            if (line.size() >= 3
                && std::all_of(line.begin(), line.begin() + 3, [](char c) { return c >= '0' && c <= '9'; })
                && (line.size() == 3 || line[3] == ' ')) {
                r.code = line.left(3).toInt();
                r.reply = QString::fromUtf8(line.mid(4));
                break;
            }
        }

        if (aborted)
            r.error = QStringLiteral("FTP command aborted");
        else if (idle)
            r.error = QStringLiteral("no reply from the FTP server for %1 ms").arg(idleLimitMs);
        else if (!done)
            r.error = QStringLiteral("FTP command did not finish");
        else if (refusedReconnect)
            r.error = QStringLiteral("the FTP server closed the control connection");
        else if (readFailed)
            r.error = QStringLiteral("cannot read the local file: %1").arg(source ? source->errorString() : QString());
        else if (rc != CURLE_OK)
            r.error = QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc));
        else
            r.ok = true;

        return r;
    }

    // One command on the open control connection; a 2xx reply is success.
    FtpResult command(const QString &line)
    {
        if (!loggedIn) {
            FtpResult r;
            r.error = QStringLiteral("not connected to the FTP server");
            return r;
        }
        if (!isCommandSafe(line)) {
            FtpResult r;
            r.error = QStringLiteral("line break or NUL in an FTP command");
            return r;
        }
        curl_slist *quote = curl_slist_append(nullptr, ("*" + line.toUtf8()).constData());
        curl_easy_setopt(easy, CURLOPT_URL, baseUrl.constData());
        curl_easy_setopt(easy, CURLOPT_UPLOAD, 0L);
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(easy, CURLOPT_QUOTE, quote);
        FtpResult r = run(std::max(1, options.responseTimeoutMs));
        curl_easy_setopt(easy, CURLOPT_QUOTE, nullptr);
        curl_slist_free_all(quote);
        if (r.ok && (r.code < 200 || r.code > 299)) {
            r.ok = false;
            r.error = r.code == 0 ? QStringLiteral("no reply to \"%1\"").arg(line.section(QLatin1Char(' '), 0, 0))
                                  : QStringLiteral("%1 %2").arg(r.code).arg(r.reply);
        }
        return r;
    }
};

FtpClient::FtpClient(const FtpOptions &options) : d(new Impl(options)) { }

FtpClient::~FtpClient()
{
    delete d;
}

FtpResult FtpClient::connect(const QString &host, int port, const QString &user, const QString &password)
{
    FtpResult r;
    if (d->loggedIn) {
        r.error = QStringLiteral("an FTP session is already open");
        return r;
    }
    d->close(); // what is left of a session that died
    if (port <= 0 || port > 65535) {
        r.error = QStringLiteral("invalid FTP port %1").arg(port);
        return r;
    }
    if (!isCommandSafe(user) || !isCommandSafe(password)) {
        r.error = QStringLiteral("line break or NUL in the FTP account");
        return r;
    }
    if (!d->open(host, port, user, password)) {
        d->close();
        r.error = detail::clientUnavailable(QStringLiteral("FTP client"));
        return r;
    }
    curl_easy_setopt(d->easy, CURLOPT_NOBODY, 1L);
    r = d->run(0);
    d->loggedIn = r.ok;
    if (!r.ok)
        d->close();
    return r;
}

bool FtpClient::isConnected() const
{
    return d->loggedIn;
}

FtpResult FtpClient::changeDir(const QString &dir)
{
    return d->command(QStringLiteral("CWD ") + dir);
}

FtpResult FtpClient::makeDir(const QString &dir)
{
    return d->command(QStringLiteral("MKD ") + dir);
}

FtpResult FtpClient::printWorkingDir()
{
    FtpResult r = d->command(QStringLiteral("PWD"));
    if (r.ok)
        r.path = parsePwdReply(r.reply);
    return r;
}

FtpResult FtpClient::storeFile(const QString &localPath, const QString &remoteName)
{
    FtpResult r;
    if (!d->loggedIn) {
        r.error = QStringLiteral("not connected to the FTP server");
        return r;
    }
    if (remoteName.isEmpty() || !isCommandSafe(remoteName)) {
        r.error = QStringLiteral("invalid remote file name \"%1\"").arg(remoteName);
        return r;
    }
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly)) {
        r.error = QStringLiteral("cannot open %1: %2").arg(localPath, file.errorString());
        return r;
    }
    // A relative path under NOCWD: "STOR name" in the current directory.
    const QByteArray url = d->baseUrl + QUrl::toPercentEncoding(remoteName);
    d->source = &file;
    curl_easy_setopt(d->easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(d->easy, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(d->easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(d->easy, CURLOPT_INFILESIZE_LARGE, curl_off_t(file.size()));
    r = d->run(std::max(1, d->options.responseTimeoutMs));
    curl_easy_setopt(d->easy, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(d->easy, CURLOPT_INFILESIZE_LARGE, curl_off_t(-1));
    curl_easy_setopt(d->easy, CURLOPT_URL, d->baseUrl.constData());
    d->source = nullptr;
    return r;
}

void FtpClient::quit()
{
    d->close();
}

} // namespace net
