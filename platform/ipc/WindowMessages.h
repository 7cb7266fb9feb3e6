#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// What other processes see of a top-level window: it can be found by its exact title, sent
// data that it has handled when the call returns (WM_COPYDATA), and posted messages it
// handles later. Each window is a local socket in the user's runtime folder whose name is
// made from the title (platform/ipc/endpoint holds the window's side). This side is plain
// sockets: a program that only sends needs no network module.
namespace ipc {

constexpr quint32 WM_COPYDATA = 74;
// Asks a sibling program of the family to close.
constexpr quint32 WM_SIBLINGCLOSE = 1077;

// The socket of a window title.
QString socketPath(const QString &title);

// Whether a window with exactly this title exists now.
bool findWindow(const QString &title);

// Sends WM_COPYDATA and waits until the window has handled it; nullopt when there is no
// such window or it did not answer within timeoutMs.
std::optional<qint64> sendCopyData(const QString &title, quint64 dwData, const QByteArray &data, int timeoutMs = 30000);

// Posts a message; true when a window of that title took it.
bool postMessage(const QString &title, quint32 msg, quint64 wParam = 0, qint64 lParam = 0);

} // namespace ipc
