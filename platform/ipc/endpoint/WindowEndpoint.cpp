/*
 * Serves a window's socket with Qt's local server. The constructor takes the title's socket path
 * unless a live window answers there. Accepted connections are kept in m_pending with the bytes of
 * an unfinished frame. readFrom decodes whole frames from them, answers each send with the
 * copy-data handler's result and emits posted for each post from the event loop afterwards. A
 * connection that sends a header not in the frame format is aborted.
 */
#include "platform/ipc/endpoint/WindowEndpoint.h"

#include "platform/ipc/Frame.h"

#include <QDir>
#include <QLocalSocket>
#include <QPointer>

namespace ipc {

using frame::Frame;

WindowEndpoint::WindowEndpoint(const QString &title, QObject *parent) : QObject(parent), m_title(title), m_server(this)
{
    const QString path = socketPath(title);
    QDir().mkpath(frame::runtimeFolder());
    // A live holder keeps the title; this object then never listens.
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
        if (socket->bytesAvailable() > 0)
            readFrom(socket);
    }
}

void WindowEndpoint::readFrom(QLocalSocket *socket)
{
    // The handler may run events, in which the socket can go away or other sockets come.
    QPointer<QLocalSocket> guard(socket);
    // Leftover bytes come first, so a frame split across reads is joined.
    QByteArray buf = m_pending.value(socket) + socket->readAll();
    bool bad = false;
    while (std::optional<Frame> f = frame::decode(buf, &bad)) {
        if (f->kind == frame::kPost) {
            const Frame posted = *f;
            QMetaObject::invokeMethod(
                this, [this, posted] { emit this->posted(posted.msg, posted.wParam, posted.lParam); },
                Qt::QueuedConnection);
            continue;
        }
        qint64 result = 0;
        if (f->msg == WM_COPYDATA && m_copyData)
            result = m_copyData(f->dwData, f->data);
        // The handler may have run events; a socket that closed meanwhile gets no reply and keeps
        // no bytes.
        if (!guard || !m_pending.contains(socket))
            return;
        socket->write(frame::encodeReply(result));
        socket->flush();
    }
    if (!guard || !m_pending.contains(socket))
        return;
    if (bad) {
        m_pending.remove(socket);
        socket->abort();
        return;
    }
    m_pending.insert(socket, buf);
}

} // namespace ipc
