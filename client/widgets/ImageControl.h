#pragma once

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QMovie>
#include <memory>

// A picture box: shows a still picture, or an animated movie that replaces it.
class ImageControl : public QLabel {
    Q_OBJECT
public:
    explicit ImageControl(QWidget *parent = nullptr);
    ~ImageControl() override;

    // A still picture; stops and drops a running animation.
    void setPicture(const QImage &picture);
    QImage picture() const { return m_picture; }
    bool hasPicture() const { return !m_picture.isNull(); }

    // An animation from encoded bytes (the control keeps its own copy, so the file may
    // go). The first frame becomes the picture. False when the bytes hold no movie.
    bool setAnimation(const QByteArray &encoded, const QByteArray &format);
    QMovie *movie() const { return m_movie.get(); }
    bool isAnimating() const { return m_movie && m_movie->state() == QMovie::Running; }

    // Stretch the picture to the control's size instead of showing it at its own size.
    void setStretch(bool on) { setScaledContents(on); }

    void clearPicture();

private:
    void stopAnimation();

    QImage m_picture;
    std::unique_ptr<QMovie> m_movie;
    std::unique_ptr<QBuffer> m_movieData;
};
