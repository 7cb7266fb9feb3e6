/*
 * Sends to windows' sockets over plain POSIX sockets in the frame format of platform/ipc/Frame.
 * Connection connects a Unix stream socket to the path socketPath derives from a title, then makes
 * it non-blocking so that each send and receive is bounded by poll against the caller's deadline,
 * and closes it on destruction. findWindow, sendCopyData and postMessage each use one Connection
 * per call.
 */
#include "platform/ipc/WindowMessages.h"

#include "platform/ipc/Frame.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace ipc {
namespace {

constexpr int kConnectMs = 1000;

// A connected stream socket to a window; closed with the object.
class Connection {
public:
    explicit Connection(const QString &title)
    {
        const QByteArray path = QFile::encodeName(socketPath(title));
        sockaddr_un address {};
        // The zeroed sun_path must keep a byte for the terminator; a longer path leaves the
        // connection closed.
        if (path.size() >= qsizetype(sizeof address.sun_path))
            return;
        address.sun_family = AF_UNIX;
        std::copy(path.cbegin(), path.cend(), address.sun_path);
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            return;
        // A window whose backlog is full is waited for a moment, as it may be busy: a local
        // socket's connect waits for room up to the send timeout.
        const timeval limit {kConnectMs / 1000, (kConnectMs % 1000) * 1000};
        int connected = -1;
        if (::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0) {
            do
                connected = ::connect(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
            while (connected != 0 && errno == EINTR);
            if (connected != 0 && errno == EISCONN) // the interrupted attempt went through
                connected = 0;
        }
        // A failed connect, timeout setting or mode change closes the socket, so isOpen tells
        // callers whether the connection can be used.
        if (connected != 0 || ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK) != 0)
            close();
    }
    ~Connection() { close(); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    bool isOpen() const { return m_fd >= 0; }

    bool writeAll(const QByteArray &bytes, const QDeadlineTimer &deadline)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            // No SIGPIPE from a window that went away: the send fails instead.
            const ssize_t n = ::send(m_fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
            if (n > 0) {
                done += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            // A full socket buffer is waited out until the deadline; a send of 0 or any other
            // error gives false.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(POLLOUT, deadline))
                continue;
            return false;
        }
        return true;
    }

    // Exactly size bytes, or empty when the window closed or the deadline passed first.
    QByteArray read(qsizetype size, const QDeadlineTimer &deadline)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        qsizetype done = 0;
        while (done < size) {
            // recv returns 0 once the window closes its end, which ends with an empty result.
            const ssize_t n = ::recv(m_fd, bytes.data() + done, size_t(size - done), 0);
            if (n > 0) {
                done += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(POLLIN, deadline))
                continue;
            return {};
        }
        return bytes;
    }

private:
    bool waitFor(short events, const QDeadlineTimer &deadline)
    {
        for (;;) {
            pollfd p {m_fd, events, 0};
            // At least 1 ms, so a passed deadline never turns into the -1 that poll reads as no
            // limit.
            const int n = ::poll(&p, 1, int(qMax<qint64>(1, deadline.remainingTime())));
            // Any event counts, hang-up and error too; the send or recv that follows then fails
            // and ends the caller's loop.
            if (n > 0)
                return true;
            if (n == 0 || errno != EINTR || deadline.hasExpired())
                return false;
        }
    }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    int m_fd = -1;
};

} // namespace

QString socketPath(const QString &title)
{
    // Titles hold blanks and any script; the socket is named by a digest of the title.
    const QByteArray digest = QCryptographicHash::hash(title.toUtf8(), QCryptographicHash::Sha1).left(15);
    // 15 digest bytes give exactly 20 base64 characters, so the name has a fixed length without
    // padding.
    return frame::runtimeFolder() + QStringLiteral("/window-")
        + QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool findWindow(const QString &title)
{
    return Connection(title).isOpen();
}

std::optional<qint64> sendCopyData(const QString &title, quint64 dwData, const QByteArray &data, int timeoutMs)
{
    // Data over kMaxData (1 MiB) is refused before connecting, as the window rejects such a
    // header.
    if (quint32(data.size()) > frame::kMaxData)
        return std::nullopt;
    // Started before connecting, so up to 1 s of connect counts against timeoutMs, and writing and
    // reading share the rest.
    const QDeadlineTimer deadline(timeoutMs);
    Connection c(title);
    if (!c.isOpen())
        return std::nullopt;
    frame::Frame f;
    f.kind = frame::kSend;
    f.msg = WM_COPYDATA;
    f.dwData = dwData;
    f.data = data;
    if (!c.writeAll(frame::encode(f), deadline))
        return std::nullopt;
    // Eight bytes of handler result; fewer before the deadline or a close give nullopt.
    const QByteArray reply = c.read(frame::kReplySize, deadline);
    if (reply.isEmpty())
        return std::nullopt;
    return frame::decodeReply(reply);
}

bool postMessage(const QString &title, quint32 msg, quint64 wParam, qint64 lParam)
{
    Connection c(title);
    if (!c.isOpen())
        return false;
    frame::Frame f;
    f.kind = frame::kPost;
    f.msg = msg;
    f.wParam = wParam;
    f.lParam = lParam;
    // true means the whole frame was written within 5 s, not that the window handled it.
    return c.writeAll(frame::encode(f), QDeadlineTimer(5000));
}

} // namespace ipc
