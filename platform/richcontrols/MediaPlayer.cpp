#include "platform/richcontrols/MediaPlayer.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QUrl>

namespace rc {

QtMediaPlayer::QtMediaPlayer(QObject *parent) : QObject(parent) { }

QtMediaPlayer::~QtMediaPlayer() = default;

void QtMediaPlayer::ensurePlayer()
{
    if (m_player)
        return;
    m_player = new QMediaPlayer(this);
    m_output = new QAudioOutput(this);
    m_player->setAudioOutput(m_output);
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString &text) {
        m_error = text.isEmpty() ? QStringLiteral("media error %1").arg(int(error)) : text;
        reportLateError(m_error);
        emit errorOccurred(m_error);
    });
}

bool QtMediaPlayer::open()
{
    close();
    m_error.clear();
    QString path = m_fileName;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile() || !info.isReadable()) {
        m_error = QStringLiteral("Cannot open \"%1\": the file does not exist or cannot be read").arg(m_fileName);
        return false;
    }
    ensurePlayer();
    m_player->setSource(QUrl::fromLocalFile(info.absoluteFilePath()));
    m_open = true;
    return true;
}

void QtMediaPlayer::close()
{
    if (!m_open)
        return;
    m_open = false;
    if (m_player) {
        m_player->stop();
        m_player->setSource(QUrl());
    }
}

bool QtMediaPlayer::play()
{
    if (!m_open || !m_player) {
        m_error = QStringLiteral("No device is open");
        return false;
    }
    m_player->play();
    return true;
}

void QtMediaPlayer::stop()
{
    if (m_open && m_player) {
        m_player->stop();
    }
}

void QtMediaPlayer::pause()
{
    if (m_open && m_player)
        m_player->pause();
}

void QtMediaPlayer::setPosition(qint64 ms)
{
    if (m_open && m_player)
        m_player->setPosition(ms);
}

qint64 QtMediaPlayer::position() const
{
    return m_open && m_player ? m_player->position() : 0;
}

IMediaPlayer::Mode QtMediaPlayer::mode() const
{
    if (!m_open || !m_player)
        return Mode::NotOpen;
    switch (m_player->playbackState()) {
    case QMediaPlayer::PlayingState:
        return Mode::Playing;
    case QMediaPlayer::PausedState:
        return Mode::Paused;
    default:
        return Mode::Stopped;
    }
}

void FakeMediaPlayer::setFileName(const QString &fileName)
{
    calls << QStringLiteral("setFileName:") + fileName;
    m_fileName = fileName;
}

bool FakeMediaPlayer::open()
{
    calls << QStringLiteral("open");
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
    if (m_mode != Mode::NotOpen)
        m_mode = Mode::Stopped;
    reportLateError(message);
}

void FakeMediaPlayer::setPosition(qint64 ms)
{
    calls << QStringLiteral("setPosition:") + QString::number(ms);
    m_position = ms;
}

} // namespace rc
