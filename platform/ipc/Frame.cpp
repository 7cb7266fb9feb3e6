#include "platform/ipc/Frame.h"

#include <QDataStream>
#include <QDir>
#include <QStandardPaths>

#include <unistd.h>

namespace ipc::frame {
namespace {

QString findRuntimeFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath() + QStringLiteral("/runtime-%1").arg(getuid());
    return folder;
}

} // namespace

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

// Looked up once: Qt warns at every lookup when the session sets no runtime folder.
QString runtimeFolder()
{
    static const QString folder = findRuntimeFolder();
    return folder;
}

} // namespace ipc::frame
