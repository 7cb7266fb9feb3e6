/*
 * Handles the client's HTTP form posts and its network check. PostHttpForm saves the raw body to
 * Parameters.txt, encodes it with encodeFormBody and sends it through postFormBody, which reads
 * the shared idle limit. The check routines all go through runNetworkCheck, which uses an injected
 * check when one is set and the interface scan otherwise. The idle limit is an atomic, and the
 * injected check and the diagnostic file each have their own mutex.
 */
#include "client/data/CommonNet.h"

#include "platform/base/Ansi.h"
#include "platform/base/ProgramDir.h"

#include <QFile>
#include <QMutex>

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <atomic>

namespace {

constexpr int kFormPostIdleMs = 30000;

// Atomic so that a limit changed on one thread is read safely by posts running on other threads.
std::atomic<int> g_formPostIdleMs {kFormPostIdleMs};

QMutex g_parametersMutex;

QMutex g_checkMutex;
NetworkCheck g_networkCheck;

bool isFormSafe(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-'
        || c == '.' || c == '_';
}

bool runNetworkCheck()
{
    NetworkCheck check;
    {
        QMutexLocker lock(&g_checkMutex);
        // The check is copied under the lock and run outside it, so a slow check never holds the
        // lock, and a check that calls setNetworkCheck cannot deadlock on the non-recursive mutex.
        check = g_networkCheck;
    }
    return check ? check() : hasUsableNetworkInterface();
}

// A diagnostic copy of the last body; a folder that cannot take it must not stop the post.
void saveParameters(const QString &body)
{
    QMutexLocker lock(&g_parametersMutex);
    QFile f(base::programPath(QStringLiteral("Parameters.txt")));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(base::toAnsi(body + QStringLiteral("\r\n")));
}

} // namespace

QByteArray encodeFormBody(const QString &body)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray line = body.toUtf8();
    QByteArray out;
    const qsizetype eq = line.indexOf('=');
    if (eq < 0) {
        out = line;
    } else {
        // The name and its "=" are kept as they are, and only the value is encoded: "a=x y&" gives
        // "a=x+y%26".
        out = line.left(eq + 1);
        for (const char ch : line.mid(eq + 1)) {
            const auto c = static_cast<unsigned char>(ch);
            if (isFormSafe(c)) {
                out += ch;
            } else if (c == ' ') {
                out += '+';
            } else {
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 0x0F];
            }
        }
    }
    // The component trimmed its text: bytes up to the space go at both ends.
    qsizetype begin = 0;
    qsizetype end = out.size();
    // Trims bytes of 0x20 and below. An encoded value cannot contain them, so only a leading name
    // part or a line without "=" is affected.
    while (begin < end && static_cast<unsigned char>(out[begin]) <= 0x20)
        ++begin;
    while (end > begin && static_cast<unsigned char>(out[end - 1]) <= 0x20)
        --end;
    return out.mid(begin, end - begin);
}

net::HttpResponse postFormBody(const QString &url, const QByteArray &body)
{
    net::HttpOptions options;
    options.idleTimeoutMs = formPostIdleTimeoutMs();
    options.followRedirects = true;
    return net::HttpClient::forThread().postForm(url, body, options);
}

QString PostHttpForm(const QString &AUrl, const QString &ABody)
{
    saveParameters(ABody);
    const net::HttpResponse reply = postFormBody(AUrl, encodeFormBody(ABody));
    // Every failed reply yields the literal text "1", not an empty text.
    if (!reply.ok)
        return QStringLiteral("1");
    return QString::fromUtf8(reply.body);
}

int formPostIdleTimeoutMs()
{
    return g_formPostIdleMs.load();
}

void setFormPostIdleTimeoutMs(int ms)
{
    // Zero or a negative value restores the 30000 ms default.
    g_formPostIdleMs.store(ms > 0 ? ms : kFormPostIdleMs);
}

bool hasUsableNetworkInterface()
{
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool found = false;
    for (ifaddrs *a = list; a && !found; a = a->ifa_next) {
        // Entries without an address or with another address family are skipped, and the loop ends
        // at the first entry that is up, running and not the loopback.
        if (!a->ifa_addr || (a->ifa_addr->sa_family != AF_INET && a->ifa_addr->sa_family != AF_INET6))
            continue;
        const unsigned flags = a->ifa_flags;
        found = (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
    }
    freeifaddrs(list);
    return found;
}

bool IsInternetStateConnected()
{
    return runNetworkCheck();
}

bool IsInternetConnected()
{
    return runNetworkCheck();
}

bool CheckNetworkAvailable()
{
    // Both calls run the same check, so each call here runs it twice.
    return IsInternetStateConnected() && IsInternetConnected();
}

void setNetworkCheck(NetworkCheck check)
{
    QMutexLocker lock(&g_checkMutex);
    g_networkCheck = std::move(check);
}
