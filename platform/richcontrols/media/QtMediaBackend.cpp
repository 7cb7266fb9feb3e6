/*
 * Implements the media backend interface on a Qt Multimedia player that plays through its own
 * audio output, passing sources, transport calls and positions straight through and translating
 * playback states and errors into the interface's types. The error handler is stored and called
 * from the player's error signal. An unmangled, default-visibility factory function hands out new
 * backends.
 */
#include "platform/richcontrols/MediaBackend.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>

namespace {

class QtMediaBackend final : public rc::MediaBackend {
public:
    QtMediaBackend()
    {
        m_player.setAudioOutput(&m_output);
        QObject::connect(
            &m_player, &QMediaPlayer::errorOccurred, &m_player, [this](QMediaPlayer::Error error, const QString &text) {
                // Errors raised before a handler is set are not reported anywhere.
                if (m_onError)
                    m_onError(text.isEmpty() ? QStringLiteral("media error %1").arg(int(error)) : text);
            });
    }
    ~QtMediaBackend() override { m_player.stop(); }

    void setSource(const QString &path) override
    {
        // An empty path sets an empty URL, which leaves the player with no source; any other path
        // is read as a local file.
        m_player.setSource(path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path));
    }
    void play() override { m_player.play(); }
    void stop() override { m_player.stop(); }
    void pause() override { m_player.pause(); }
    void setPosition(qint64 ms) override { m_player.setPosition(ms); }
    qint64 position() const override { return m_player.position(); }
    rc::IMediaPlayer::Mode state() const override
    {
        switch (m_player.playbackState()) {
        case QMediaPlayer::PlayingState:
            return rc::IMediaPlayer::Mode::Playing;
        case QMediaPlayer::PausedState:
            return rc::IMediaPlayer::Mode::Paused;
        // Every state other than playing and paused, including any added later, reports Stopped.
        default:
            return rc::IMediaPlayer::Mode::Stopped;
        }
    }
    void setErrorHandler(std::function<void(const QString &)> handler) override { m_onError = std::move(handler); }

private:
    // The output is declared first so the player, which uses it, goes first.
    QAudioOutput m_output;
    QMediaPlayer m_player;
    std::function<void(const QString &)> m_onError;
};

} // namespace

extern "C" __attribute__((visibility("default"))) rc::MediaBackend *corvelloCreateMediaBackend()
{
    // The backend is allocated with new and the caller owns it; deleting it through the base
    // pointer runs the destructor, which stops playback first.
    return new QtMediaBackend;
}
