/*
 * Reads and decodes the form pictures, optionally ahead of time. A FormPicturesAhead publishes its
 * list of Pending entries through g_ahead, and up to kAheadThreads workers take indices from
 * m_next, decode each file with readFormPicture and fulfil its promise. loadFormPicture looks
 * under g_aheadMutex for an untaken entry with the same path, marks it taken and waits on its
 * future outside the lock; with no match it decodes the file on the calling thread. The destructor
 * withdraws the list before joining the workers, so no load can claim an entry afterwards.
 */
#include "client/widgets/FormPicture.h"

#include "client/data/Common.h"
#include "client/widgets/CommonImage.h"
#include "platform/base/ProgramDir.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <future>
#include <mutex>
#include <thread>
#include <utility>

QString formPicturePath(const QString &relative)
{
    return base::programPath(QStringLiteral("pic\\form\\") + relative);
}

QImage decodeFormPicture(const QByteArray &bytes)
{
    // The kind comes from GetImageDataType; a kind with no mapping below falls back to Qt's own
    // format guess in QImage::fromData.
    const quint8 type = GetImageDataType(bytes);
    // In the format the screen's pixmaps use, so a control's pixmap shares the picture's
    // pixels instead of holding a converted copy beside it.
    if (type == 3)
        return DecodeJpeg(bytes).convertToFormat(QImage::Format_RGB32);
    const char *format = type == 2 ? "bmp" : type == 4 ? "gif" : type == 6 ? "png" : nullptr;
    if (!format)
        return QImage::fromData(bytes);
    // Naming the format and switching detection off makes the reader use that one handler only.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

// One picture decoded ahead. The worker writes image and error before set_value, and the taker
// reads them only after waiting on done, so no lock guards them; taken is read and written only
// under g_aheadMutex.
struct FormPicturesAhead::Pending {
    QString path;
    std::promise<void> decoded;
    std::shared_future<void> done = decoded.get_future().share();
    QImage image;
    QString error;
    bool taken = false;
};

namespace {

// A few threads: more only take the processor from the window being built.
constexpr size_t kAheadThreads = 3;

std::mutex g_aheadMutex;
// The pending list of the live FormPicturesAhead, or null when there is none; guarded by
// g_aheadMutex.
const std::vector<std::unique_ptr<FormPicturesAhead::Pending>> *g_ahead = nullptr;

QImage readFormPicture(const QString &path, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return QImage();
    };
    // Three failures, each with its own message: no such file, a file that will not open, and
    // bytes that decode to a null image.
    if (!QFileInfo(path).isFile())
        return fail(QStringLiteral("Cannot open file \"%1\". No such file.").arg(QDir::toNativeSeparators(path)));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Cannot open file \"%1\". %2").arg(path, f.errorString()));
    const QImage image = decodeFormPicture(f.readAll());
    if (image.isNull())
        return fail(QStringLiteral("Bitmap image is not valid: \"%1\"").arg(path));
    return image;
}

} // namespace

QImage loadFormPicture(const QString &path, QString *error)
{
    FormPicturesAhead::Pending *ahead = nullptr;
    std::shared_future<void> done;
    {
        const std::lock_guard lock(g_aheadMutex);
        if (g_ahead) {
            for (const auto &p : *g_ahead) {
                // Each entry serves one load: a path listed twice is decoded twice and serves two
                // loads, and a third load of it reads the file itself.
                if (!p->taken && p->path == path) {
                    ahead = p.get();
                    ahead->taken = true;
                    done = ahead->done;
                    break;
                }
            }
        }
    }
    if (!ahead)
        return readFormPicture(path, error);
    // Waiting outside the lock lets other loads claim their own entries meanwhile.
    done.wait();
    if (ahead->image.isNull() && error)
        *error = ahead->error;
    // Moving the image out leaves the entry empty, so the pixels are not held twice while the
    // instance lives.
    return std::exchange(ahead->image, QImage());
}

FormPicturesAhead::FormPicturesAhead(const QStringList &paths)
{
    const std::lock_guard lock(g_aheadMutex);
    // Only one instance works at a time: while another is live, or with no paths, this one starts
    // no threads and every load reads its file directly.
    if (g_ahead || paths.isEmpty())
        return;
    for (const QString &path : paths) {
        m_pending.push_back(std::make_unique<Pending>());
        m_pending.back()->path = path;
    }
    // At most kAheadThreads workers, fewer when there are fewer pictures: with two paths, two
    // threads.
    for (size_t t = 0; t < kAheadThreads && t < m_pending.size(); ++t) {
        m_threads.emplace_back([this] {
            // The atomic post-increment hands each index to exactly one worker, and a worker stops
            // at the first index past the end; m_pending is not changed once the threads run.
            for (size_t i = m_next++; i < m_pending.size(); i = m_next++) {
                Pending &p = *m_pending[i];
                p.image = readFormPicture(p.path, &p.error);
                p.decoded.set_value();
            }
        });
    }
    // Published last, after every entry exists, so a load never sees a partial list.
    g_ahead = &m_pending;
}

FormPicturesAhead::~FormPicturesAhead()
{
    {
        const std::lock_guard lock(g_aheadMutex);
        // Withdrawn before the join so no load claims an entry while the workers finish; an
        // instance that never published leaves g_ahead alone.
        if (g_ahead == &m_pending)
            g_ahead = nullptr;
    }
    for (std::thread &t : m_threads)
        t.join();
}
