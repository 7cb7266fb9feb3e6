#pragma once

#include <QByteArray>
#include <QHash>
#include <QLocalServer>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QLocalSocket;

// What other processes see of a top-level window: it can be found by its exact title,
// sent data that it has handled when the call returns (WM_COPYDATA), and posted messages
// it handles later. Each window is a local socket in the user's runtime folder whose name
// is made from the title.
namespace ipc {

constexpr quint32 WM_COPYDATA = 74;
// Asks a sibling program of the family to close.
constexpr quint32 WM_SIBLINGCLOSE = 1077;

// The socket of a window title.
QString socketPath(const QString &title);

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

// Whether a window with exactly this title exists now.
bool findWindow(const QString &title);

// Sends WM_COPYDATA and waits until the window has handled it; nullopt when there is no
// such window or it did not answer within timeoutMs.
std::optional<qint64> sendCopyData(const QString &title, quint64 dwData, const QByteArray &data, int timeoutMs = 30000);

// Posts a message; true when a window of that title took it.
bool postMessage(const QString &title, quint32 msg, quint64 wParam = 0, qint64 lParam = 0);

} // namespace ipc
