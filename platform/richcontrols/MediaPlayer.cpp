/*
 * QtMediaPlayer forwards its calls to a MediaBackend made by a factory function resolved from a
 * module loaded at run time; the module handle is shared by the whole process, the backend belongs
 * to one player. m_open gates every device call: while closed, stop, pause and setPosition do
 * nothing, position is 0 and mode is NotOpen. open must succeed before play does. FakeMediaPlayer
 * keeps the same mode rules in plain fields and records each call in order for tests.
 */
#include "platform/richcontrols/MediaPlayer.h"

#include "platform/richcontrols/MediaBackend.h"
#include "platform/win/Library.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace rc {

namespace {

QString &modulePathSetting()
{
    // A function-local static, so the setting is built on first use whatever the order of static
    // initialisation.
    static QString p;
    return p;
}

// Loaded once and kept for the life of the process, like the Qt plugins it loads.
win::Library *g_module = nullptr;

} // namespace

void setMediaModulePath(const QString &path)
{
    modulePathSetting() = path;
}

QString mediaModulePath()
{
    if (!modulePathSetting().isEmpty())
        return modulePathSetting();
    return QCoreApplication::applicationDirPath() + QStringLiteral("/corvello_media.so");
}

QtMediaPlayer::QtMediaPlayer(QObject *parent) : QObject(parent) { }

QtMediaPlayer::~QtMediaPlayer() = default;

bool QtMediaPlayer::ensurePlayer()
{
    if (m_backend)
        return true;
    // The module is loaded on the first successful open of any player and reused by every later
    // one.
    if (!g_module) {
        const QString path = mediaModulePath();
        // The unique_ptr frees the library on the failure path, so a failed load is retried on the
        // next open.
        auto lib = std::make_unique<win::Library>(path);
        if (!lib->isLoaded()) {
            m_error = QStringLiteral("The media module \"%1\" does not load: %2").arg(path, lib->errorString());
            return false;
        }
        g_module = lib.release();
    }
    auto create = reinterpret_cast<CreateMediaBackendFn>(g_module->resolve(kCreateMediaBackendSymbol));
    if (!create) {
        m_error = QStringLiteral("The media module has no entry \"%1\".").arg(QLatin1String(kCreateMediaBackendSymbol));
        return false;
    }
    // The player owns the backend from here; each player that opens calls the factory once.
    m_backend.reset(create());
    // A backend error is stored, sent to the late-error handler, then emitted as errorOccurred, in
    // that order.
    m_backend->setErrorHandler([this](const QString &message) {
        m_error = message;
        reportLateError(m_error);
        emit errorOccurred(m_error);
    });
    return true;
}

bool QtMediaPlayer::open()
{
    // Closing first stops and unloads the previous sound even when the new file then fails to
    // open.
    close();
    m_error.clear();
    QString path = m_fileName;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QFileInfo info(path);
    // "sounds\a.wav" is checked as "sounds/a.wav"; a relative name resolves against the current
    // directory, and the backend receives the absolute path.
    if (path.isEmpty() || !info.isFile() || !info.isReadable()) {
        m_error = QStringLiteral("Cannot open \"%1\": the file does not exist or cannot be read").arg(m_fileName);
        return false;
    }
    // A module failure leaves m_open false with its message in m_error.
    if (!ensurePlayer())
        return false;
    m_backend->setSource(info.absoluteFilePath());
    m_open = true;
    return true;
}

void QtMediaPlayer::close()
{
    if (!m_open)
        return;
    m_open = false;
    if (m_backend) {
        m_backend->stop();
        // An empty source makes the backend drop the file.
        m_backend->setSource(QString());
    }
}

bool QtMediaPlayer::play()
{
    if (!m_open || !m_backend) {
        m_error = QStringLiteral("No device is open");
        return false;
    }
    m_backend->play();
    return true;
}

void QtMediaPlayer::stop()
{
    if (m_open && m_backend)
        m_backend->stop();
}

void QtMediaPlayer::pause()
{
    if (m_open && m_backend)
        m_backend->pause();
}

void QtMediaPlayer::setPosition(qint64 ms)
{
    if (m_open && m_backend)
        m_backend->setPosition(ms);
}

qint64 QtMediaPlayer::position() const
{
    return m_open && m_backend ? m_backend->position() : 0;
}

IMediaPlayer::Mode QtMediaPlayer::mode() const
{
    if (!m_open || !m_backend)
        return Mode::NotOpen;
    return m_backend->state();
}

void FakeMediaPlayer::setFileName(const QString &fileName)
{
    calls << QStringLiteral("setFileName:") + fileName;
    m_fileName = fileName;
}

bool FakeMediaPlayer::open()
{
    calls << QStringLiteral("open");
    // Mode and position reset before the failing check, so a failed open leaves the fake NotOpen
    // like a real one that closed first.
    m_mode = Mode::NotOpen;
    m_position = 0;
    if (failingFiles.contains(m_fileName)) {
        m_error = QStringLiteral("cannot open ") + m_fileName;
        return false;
    }
    m_error.clear();
    m_mode = Mode::Stopped;
    return true;
}

void FakeMediaPlayer::close()
{
    calls << QStringLiteral("close");
    m_mode = Mode::NotOpen;
}

bool FakeMediaPlayer::play()
{
    calls << QStringLiteral("play");
    // failPlay makes play fail even on an open device.
    if (m_mode == Mode::NotOpen || failPlay) {
        m_error = QStringLiteral("cannot play ") + m_fileName;
        return false;
    }
    m_mode = Mode::Playing;
    return true;
}

void FakeMediaPlayer::stop()
{
    calls << QStringLiteral("stop");
    if (m_mode != Mode::NotOpen)
        m_mode = Mode::Stopped;
}

void FakeMediaPlayer::pause()
{
    calls << QStringLiteral("pause");
    if (m_mode == Mode::Playing)
        m_mode = Mode::Paused;
}

void FakeMediaPlayer::failWhilePlaying(const QString &message)
{
    m_error = message;
    // Not recorded in calls, since it stands for a report from the device rather than a request.
    if (m_mode != Mode::NotOpen)
        m_mode = Mode::Stopped;
    reportLateError(message);
}

void FakeMediaPlayer::setPosition(qint64 ms)
{
    calls << QStringLiteral("setPosition:") + QString::number(ms);
    // Recorded and stored in any mode, open or not.
    m_position = ms;
}

} // namespace rc
