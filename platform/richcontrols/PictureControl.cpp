/*
 * Shows a pixmap at its natural size from the widget's top-left corner, repainting whenever
 * setPicture replaces it, and calls the stored click handler when the left button is released
 * inside the widget; copyFrom clones a template's picture, size and handler.
 */
#include "platform/richcontrols/PictureControl.h"

#include <QMouseEvent>
#include <QPainter>

namespace rc {

PictureControl::PictureControl(QWidget *parent) : QWidget(parent) { }

void PictureControl::setPicture(const QPixmap &picture)
{
    m_picture = picture;
    update();
}

void PictureControl::copyFrom(const PictureControl &source)
{
    setPicture(source.picture());
    // A template that was never sized has Qt's default size, not the picture's.
    resize(source.testAttribute(Qt::WA_Resized) ? source.size() : source.sizeHint());
    m_onClick = source.clickHandler();
}

QSize PictureControl::sizeHint() const
{
    // With no picture the control still asks for 16 x 16 pixels, so it keeps an area that can be
    // clicked.
    return m_picture.isNull() ? QSize(16, 16) : m_picture.size();
}

void PictureControl::paintEvent(QPaintEvent *)
{
    if (m_picture.isNull())
        return;
    QPainter p(this);
    p.drawPixmap(0, 0, m_picture);
}

void PictureControl::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    // A press inside followed by a release outside the widget is not a click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        invokeHandler(m_onClick, this);
}

} // namespace rc
