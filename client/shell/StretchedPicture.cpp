#include "client/shell/StretchedPicture.h"

#include "client/widgets/FormPicture.h"

#include <QPaintEvent>
#include <QPainter>

StretchedPicture::StretchedPicture(QWidget *parent) : QWidget(parent) { }

StretchedPicture::~StretchedPicture()
{
    if (m_pending.valid())
        m_pending.wait();
}

void StretchedPicture::setFile(const QString &path)
{
    m_path = path;
    m_shown = QImage();
    if (m_pending.valid())
        m_pending.wait();
    m_pending = {};
    m_madeFor = QSize();
    stretch();
    update();
}

void StretchedPicture::stretch()
{
    // Compared with the size asked for, not the picture's: a picture still being made is not
    // waited for before the window is shown, only when it is painted.
    if (m_path.isEmpty() || size().isEmpty() || m_madeFor == size())
        return;
    m_madeFor = size();
    m_shown = QImage();
    m_pending = std::async(std::launch::async, [path = m_path, size = size()] {
        const QImage picture = loadFormPicture(path, nullptr);
        return picture.isNull() ? QImage()
                                : picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                      .convertToFormat(QImage::Format_RGB888);
    });
}

QImage StretchedPicture::shown()
{
    if (m_pending.valid())
        m_shown = m_pending.get();
    return m_shown;
}

void StretchedPicture::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    stretch();
}

void StretchedPicture::paintEvent(QPaintEvent *event)
{
    const QImage picture = shown();
    if (picture.isNull())
        return;
    QPainter p(this);
    p.drawImage(event->rect(), picture, event->rect());
}
