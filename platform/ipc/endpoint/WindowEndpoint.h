#pragma once

#include "platform/ipc/WindowMessages.h"

#include <QByteArray>
#include <QHash>
#include <QLocalServer>
#include <QObject>
#include <QString>

#include <functional>

class QLocalSocket;

// A window's side of the messages of platform/ipc/WindowMessages.h: it holds the socket of
// its title and handles what other processes send and post to it. On Qt's local server, in a
// room of its own, so that a program that only sends does not load the network module.
namespace ipc {

class WindowEndpoint : public QObject {
    Q_OBJECT
public:
    // Takes the title unless a live window already holds it (a socket left by a process
    // that died is taken over).
    explicit WindowEndpoint(const QString &title, QObject *parent = nullptr);
    ~WindowEndpoint() override;

    QString title() const { return m_title; }
    bool isListening() const { return m_server.isListening(); }

    // Handles WM_COPYDATA: called before the sender's call returns; its result goes back
    // to the sender. Without a handler the result is 0.
    void setCopyDataHandler(std::function<qint64(quint64 dwData, const QByteArray &data)> handler)
    {
        m_copyData = std::move(handler);
    }

signals:
    // A posted message, delivered from the event loop after it arrived.
    void posted(quint32 msg, quint64 wParam, qint64 lParam);

private:
    void accept();
    void readFrom(QLocalSocket *socket);

    QString m_title;
    QLocalServer m_server;
    QHash<QLocalSocket *, QByteArray> m_pending;
    std::function<qint64(quint64, const QByteArray &)> m_copyData;
};

} // namespace ipc
