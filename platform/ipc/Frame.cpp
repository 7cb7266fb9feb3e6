#include "platform/ipc/Frame.h"

#include "platform/base/DiskFiles.h"

#include <QDataStream>
#include <QIODevice>

namespace ipc::frame {

QByteArray encode(const Frame &f)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s << kMagic << f.kind << f.msg << f.wParam << f.lParam << f.dwData << quint32(f.data.size());
    s.writeRawData(f.data.constData(), int(f.data.size()));
    return out;
}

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
    if (buf.size() < kHeaderSize + qsizetype(size))
        return std::nullopt;
    f.data = buf.mid(kHeaderSize, size);
    buf.remove(0, kHeaderSize + size);
    return f;
}

QByteArray encodeReply(qint64 result)
{
    QByteArray reply;
    QDataStream(&reply, QIODevice::WriteOnly) << result;
    return reply;
}

qint64 decodeReply(const QByteArray &bytes)
{
    qint64 result = 0;
    QDataStream(bytes) >> result;
    return result;
}

// Looked up once: Qt warns at every lookup when the session sets no runtime folder. The
// locks' folder, checked to be the user's own: another account's folder could hold a socket
// of its own under a window's name.
QString runtimeFolder()
{
    static const QString folder = base::runtimeFolder();
    return folder;
}

} // namespace ipc::frame
