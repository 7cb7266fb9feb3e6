#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// What travels on a window's socket: a header (magic, kind, message, its parameters, the
// length of its data) in network byte order, then the data. A sent frame is answered by the
// handler's result as a signed 64-bit number.
namespace ipc::frame {

constexpr quint32 kMagic = 0x43565731; // "CVW1"
constexpr quint32 kSend = 1;
constexpr quint32 kPost = 2;
// A header and its data; more than any hand-off needs.
constexpr quint32 kMaxData = 1 << 20;
constexpr int kHeaderSize = 4 + 4 + 4 + 8 + 8 + 8 + 4;
constexpr int kReplySize = 8;

struct Frame {
    quint32 kind = 0;
    quint32 msg = 0;
    quint64 wParam = 0;
    qint64 lParam = 0;
    quint64 dwData = 0;
    QByteArray data;
};

QByteArray encode(const Frame &f);
// One frame from the front of buf; nullopt when incomplete. *bad is set for a frame that is
// not ours.
std::optional<Frame> decode(QByteArray &buf, bool *bad);
QByteArray encodeReply(qint64 result);
qint64 decodeReply(const QByteArray &bytes);

// The user's runtime folder, where the sockets live.
QString runtimeFolder();

} // namespace ipc::frame
