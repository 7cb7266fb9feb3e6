/*
 * Serves a window's socket with Qt's local server and also sends to other windows' sockets. Each
 * message is a frame: a 40-byte header written with QDataStream, then its data; a send is answered
 * with an 8-byte result, a post with nothing. WindowEndpoint keeps each connection's unfinished
 * bytes in m_pending between reads, answers sends through the copy-data handler and emits posts
 * later from the event loop; findWindow, sendCopyData and postMessage open one connection per
 * call.
 */
#include "platform/ipc/WindowEndpoint.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>

#include <unistd.h>

namespace ipc {
namespace {

constexpr quint32 kMagic = 0x43565731; // "CVW1"
constexpr quint32 kSend = 1;
constexpr quint32 kPost = 2;
constexpr int kConnectMs = 1000;
// A header and its data; more than any hand-off needs.
constexpr quint32 kMaxData = 1 << 20;
// 4+4+4+8+8+8+4 = 40 bytes: magic, kind, msg, wParam, lParam, dwData and the data length.
constexpr int kHeaderSize = 4 + 4 + 4 + 8 + 8 + 8 + 4;

QString findRuntimeFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // Without a session runtime folder, a per-user folder under the temp path is used, named by
    // the numeric user id.
    if (folder.isEmpty())
        folder = QDir::tempPath() + QStringLiteral("/runtime-%1").arg(getuid());
    return folder;
}

// Looked up once: Qt warns at every lookup when the session sets no runtime folder.
QString runtimeFolder()
{
    static const QString folder = findRuntimeFolder();
    return folder;
}

struct Frame {
    quint32 kind = 0;
    quint32 msg = 0;
    quint64 wParam = 0;
    qint64 lParam = 0;
    quint64 dwData = 0;
    QByteArray data;
};

QByteArray encode(const Frame &f)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s << kMagic << f.kind << f.msg << f.wParam << f.lParam << f.dwData << quint32(f.data.size());
    s.writeRawData(f.data.constData(), int(f.data.size()));
    return out;
}

// One frame from the front of buf; nullopt when incomplete. *bad is set for a frame that
// is not ours.
std::optional<Frame> decode(QByteArray &buf, bool *bad)
{
    if (buf.size() < kHeaderSize)
        return std::nullopt;
    QDataStream s(buf);
    quint32 magic = 0, size = 0;
    Frame f;
    s >> magic >> f.kind >> f.msg >> f.wParam >> f.lParam >> f.dwData >> size;
    if (magic != kMagic || size > kMaxData || (f.kind != kSend && f.kind != kPost)) {
        *bad = true;
        return std::nullopt;
    }
    // A header announcing 100 bytes needs 140 in buf; with only 60, nothing is removed and the
    // bytes wait for the next read.
    if (buf.size() < kHeaderSize + qsizetype(size))
        return std::nullopt;
    f.data = buf.mid(kHeaderSize, size);
    buf.remove(0, kHeaderSize + size);
    return f;
}

bool connectTo(QLocalSocket &socket, const QString &title)
{
    socket.connectToServer(socketPath(title));
    return socket.waitForConnected(kConnectMs);
}

bool writeAll(QLocalSocket &socket, const QByteArray &bytes, const QDeadlineTimer &deadline)
{
    socket.write(bytes);
    while (socket.bytesToWrite() > 0) {
        // At least 1 ms, so a passed deadline still gets one short wait and never becomes the -1
        // that Qt reads as no limit.
        if (!socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
    }
    return true;
}

} // namespace

QString socketPath(const QString &title)
{
    // Titles hold blanks and any script; the socket is named by a digest of the title.
    const QByteArray digest = QCryptographicHash::hash(title.toUtf8(), QCryptographicHash::Sha1).left(15);
    // 15 digest bytes make exactly 20 base64 characters, with no padding to omit.
    return runtimeFolder() + QStringLiteral("/window-")
        + QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

WindowEndpoint::WindowEndpoint(const QString &title, QObject *parent) : QObject(parent), m_title(title), m_server(this)
{
    const QString path = socketPath(title);
    QDir().mkpath(runtimeFolder());
    // A window that answers keeps the title; this object then never listens and isListening is
    // false.
    if (findWindow(title))
        return;
    QLocalServer::removeServer(path); // left by a process that died
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(path))
        return;
    connect(&m_server, &QLocalServer::newConnection, this, [this] { accept(); });
}

WindowEndpoint::~WindowEndpoint()
{
    // Sockets go with the server, after our own members; they must not call back then.
    for (QLocalSocket *socket : m_pending.keys())
        disconnect(socket, nullptr, this, nullptr);
    m_pending.clear();
    m_server.close();
}

void WindowEndpoint::accept()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        m_pending.insert(socket, {});
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            m_pending.remove(socket);
            socket->deleteLater();
        });
        // Bytes already there when readyRead was connected raise no signal, so they are read at
        // once.
        if (socket->bytesAvailable() > 0)
            readFrom(socket);
    }
}

void WindowEndpoint::readFrom(QLocalSocket *socket)
{
    // The handler may run events, in which the socket can go away or other sockets come.
    QPointer<QLocalSocket> guard(socket);
    // Leftover bytes of an unfinished frame go first, so a frame split over reads is joined.
    QByteArray buf = m_pending.value(socket) + socket->readAll();
    bool bad = false;
    while (std::optional<Frame> f = decode(buf, &bad)) {
        if (f->kind == kPost) {
            const Frame posted = *f;
            // Queued, so receivers of posted run after this read returns.
            QMetaObject::invokeMethod(
                this, [this, posted] { emit this->posted(posted.msg, posted.wParam, posted.lParam); },
                Qt::QueuedConnection);
            continue;
        }
        qint64 result = 0;
        if (f->msg == WM_COPYDATA && m_copyData)
            result = m_copyData(f->dwData, f->data);
        // If the handler's events closed the socket, no reply is written and no bytes are kept.
        if (!guard || !m_pending.contains(socket))
            return;
        QByteArray reply;
        QDataStream(&reply, QIODevice::WriteOnly) << result;
        socket->write(reply);
        socket->flush();
    }
    if (!guard || !m_pending.contains(socket))
        return;
    // A header not in the format aborts the connection, as no later frame start can be found.
    if (bad) {
        m_pending.remove(socket);
        socket->abort();
        return;
    }
    m_pending.insert(socket, buf);
}

bool findWindow(const QString &title)
{
    QLocalSocket socket;
    const bool found = connectTo(socket, title);
    socket.abort();
    return found;
}

std::optional<qint64> sendCopyData(const QString &title, quint64 dwData, const QByteArray &data, int timeoutMs)
{
    // Data over kMaxData (1 MiB) is refused before connecting; the window would drop the
    // connection on such a header.
    if (quint32(data.size()) > kMaxData)
        return std::nullopt;
    // Started before the connect, so up to 1 s of connecting counts against timeoutMs.
    QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    if (!connectTo(socket, title))
        return std::nullopt;
    Frame f;
    f.kind = kSend;
    f.msg = WM_COPYDATA;
    f.dwData = dwData;
    f.data = data;
    if (!writeAll(socket, encode(f), deadline))
        return std::nullopt;
    while (socket.bytesAvailable() < qint64(sizeof(qint64))) {
        if (!socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            return std::nullopt;
    }
    qint64 result = 0;
    QDataStream(socket.read(sizeof(qint64))) >> result;
    return result;
}

bool postMessage(const QString &title, quint32 msg, quint64 wParam, qint64 lParam)
{
    QLocalSocket socket;
    if (!connectTo(socket, title))
        return false;
    Frame f;
    f.kind = kPost;
    f.msg = msg;
    f.wParam = wParam;
    f.lParam = lParam;
    // true means the frame was written within 5 s, not that the window has handled it.
    const bool ok = writeAll(socket, encode(f), QDeadlineTimer(5000));
    socket.disconnectFromServer();
    return ok;
}

} // namespace ipc
