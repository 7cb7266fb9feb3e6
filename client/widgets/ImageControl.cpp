/*
 * A label that shows either a still picture or a QMovie read from a buffer it owns, and keeps the
 * still picture (for an animation, its first frame) in m_picture for picture().
 */
#include "client/widgets/ImageControl.h"

#include <QImageReader>
#include <QPixmap>

ImageControl::ImageControl(QWidget *parent) : QLabel(parent) { }

ImageControl::~ImageControl()
{
    stopAnimation();
}

void ImageControl::stopAnimation()
{
    if (m_movie) {
        // The label is detached before the movie goes, so it holds no pointer to a deleted movie;
        // the movie is dropped before the buffer it reads from.
        QLabel::setMovie(nullptr);
        m_movie->stop();
    }
    m_movie.reset();
    m_movieData.reset();
}

void ImageControl::setPicture(const QImage &picture)
{
    stopAnimation();
    m_picture = picture;
    setPixmap(QPixmap::fromImage(picture));
}

bool ImageControl::setAnimation(const QByteArray &encoded, const QByteArray &format)
{
    QImage first;
    {
        // The first frame is read from a throwaway buffer, so a failure returns false with the
        // current picture or animation left as it was.
        QBuffer probe;
        probe.setData(encoded);
        probe.open(QIODevice::ReadOnly);
        QImageReader reader(&probe, format);
        if (!reader.read(&first) || first.isNull())
            return false;
    }
    // The movie reads from this buffer for as long as it runs, so the control owns it beside the
    // movie.
    auto data = std::make_unique<QBuffer>();
    data->setData(encoded);
    data->open(QIODevice::ReadOnly);
    auto movie = std::make_unique<QMovie>(data.get(), format);
    if (!movie->isValid())
        return false;
    stopAnimation();
    m_picture = first;
    m_movieData = std::move(data);
    m_movie = std::move(movie);
    QLabel::setMovie(m_movie.get());
    m_movie->start();
    return true;
}

void ImageControl::clearPicture()
{
    stopAnimation();
    m_picture = QImage();
    clear();
}
