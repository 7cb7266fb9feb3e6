#pragma once

// Between QtMediaPlayer and the module "corvello_media.so" beside the program, which holds
// QtMultimedia: the module (and the sound libraries it brings) loads when a page first opens
// a sound, not at program start.

#include "platform/richcontrols/MediaPlayer.h"

#include <QString>

#include <functional>

namespace rc {

// One QMediaPlayer with its audio output.
class MediaBackend {
public:
    virtual ~MediaBackend() = default;
    // An absolute path; empty drops the source.
    virtual void setSource(const QString &path) = 0;
    virtual void play() = 0;
    virtual void stop() = 0;
    virtual void pause() = 0;
    virtual void setPosition(qint64 ms) = 0;
    virtual qint64 position() const = 0;
    // Stopped, Playing or Paused.
    virtual IMediaPlayer::Mode state() const = 0;
    // Called with the message of an error that arrives while a source plays.
    virtual void setErrorHandler(std::function<void(const QString &)> handler) = 0;
};

using CreateMediaBackendFn = MediaBackend *(*)();
constexpr const char *kCreateMediaBackendSymbol = "corvelloCreateMediaBackend";

// The module's path; by default "corvello_media.so" beside the program. Tests point it at
// the built module.
void setMediaModulePath(const QString &path);
QString mediaModulePath();

} // namespace rc
