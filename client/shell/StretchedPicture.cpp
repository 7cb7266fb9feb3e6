#include "client/shell/StretchedPicture.h"

#include "client/widgets/FormPicture.h"

#include <QPaintEvent>
#include <QPainter>

StretchedPicture::StretchedPicture(QWidget *parent) : QWidget(parent) { }

void StretchedPicture::setFile(const QString &path)
{
    m_path = path;
    m_shown = QImage();
    stretch();
    update();
}

void StretchedPicture::stretch()
{
    if (m_path.isEmpty() || size().isEmpty() || m_shown.size() == size())
        return;
    const QImage picture = loadFormPicture(m_path, nullptr);
    m_shown = picture.isNull() ? QImage()
                               : picture.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                     .convertToFormat(QImage::Format_RGB888);
}

void StretchedPicture::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    stretch();
}

void StretchedPicture::paintEvent(QPaintEvent *event)
{
    if (m_shown.isNull())
        return;
    QPainter p(this);
    p.drawImage(event->rect(), m_shown, event->rect());
}
