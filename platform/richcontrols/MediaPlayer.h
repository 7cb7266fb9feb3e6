#pragma once

// The media player the pages play sound items with, in the shape the pages were written
// against: a file name, a device that is opened for it, and play/stop/pause on that device.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace rc {

class MediaBackend;

class IMediaPlayer {
public:
    enum class Mode { NotOpen, Stopped, Playing, Paused };

    virtual ~IMediaPlayer() = default;

    virtual QString fileName() const = 0;
    virtual void setFileName(const QString &fileName) = 0;

    // Opens the device for fileName (closing an open one first); false with errorString().
    virtual bool open() = 0;
    virtual void close() = 0;
    // Plays from the current position; false with errorString() when nothing is open.
    virtual bool play() = 0;
    virtual void stop() = 0;
    virtual void pause() = 0;
    virtual void setPosition(qint64 ms) = 0;
    virtual qint64 position() const = 0;

    virtual Mode mode() const = 0;
    bool isOpen() const { return mode() != Mode::NotOpen; }
    virtual QString errorString() const = 0;

    // Called with the message of an error that arrives after open() and play() returned
    // (decoding, the sound device).
    void setLateErrorHandler(std::function<void(const QString &)> handler) { m_lateError = std::move(handler); }

protected:
    void reportLateError(const QString &message) const
    {
        if (m_lateError)
            m_lateError(message);
    }

private:
    std::function<void(const QString &)> m_lateError;
};

// Over QtMultimedia, in the module "corvello_media.so" (MediaBackend.h). The module is loaded and
// the player made on the first open, so a page that never plays a sound costs nothing.
class QtMediaPlayer final : public QObject, public IMediaPlayer {
    Q_OBJECT
public:
    explicit QtMediaPlayer(QObject *parent = nullptr);
    ~QtMediaPlayer() override;

    QString fileName() const override { return m_fileName; }
    void setFileName(const QString &fileName) override { m_fileName = fileName; }
    bool open() override;
    void close() override;
    bool play() override;
    void stop() override;
    void pause() override;
    void setPosition(qint64 ms) override;
    qint64 position() const override;
    Mode mode() const override;
    QString errorString() const override { return m_error; }

    bool backendCreated() const { return m_backend != nullptr; }

signals:
    // Decoding and device errors arrive after play() returned.
    void errorOccurred(const QString &message);

private:
    // False with m_error when the module does not load.
    bool ensurePlayer();

    QString m_fileName;
    QString m_error;
    bool m_open = false;
    std::unique_ptr<MediaBackend> m_backend;
};

// For tests: records what was asked of it; files listed as failing refuse to open.
class FakeMediaPlayer final : public IMediaPlayer {
public:
    QString fileName() const override { return m_fileName; }
    void setFileName(const QString &fileName) override;
    bool open() override;
    void close() override;
    bool play() override;
    void stop() override;
    void pause() override;
    void setPosition(qint64 ms) override;
    qint64 position() const override { return m_position; }
    Mode mode() const override { return m_mode; }
    QString errorString() const override { return m_error; }

    // An error of the playing sound, as a decoder or the device reports it later.
    void failWhilePlaying(const QString &message);

    QStringList calls; // "setFileName:<f>", "open", "play", "stop", ...
    QStringList failingFiles; // open() fails for these
    bool failPlay = false;

private:
    QString m_fileName;
    QString m_error;
    Mode m_mode = Mode::NotOpen;
    qint64 m_position = 0;
};

} // namespace rc
