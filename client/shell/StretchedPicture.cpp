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
    stretch();
    update();
}

void StretchedPicture::stretch()
{
    if (m_path.isEmpty() || size().isEmpty() || shown().size() == size())
        return;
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
