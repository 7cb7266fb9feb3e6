/*
 * Keeps the image beside its pixmap; an unscaled label takes the picture's size.
 */
#include "client/shell/ClickImage.h"

#include <QPixmap>

ClickImage::ClickImage(QWidget *parent) : ClickLabel({}, parent) { }

void ClickImage::setPicture(const QImage &picture)
{
    m_picture = picture;
    setPixmap(QPixmap::fromImage(picture));
    // A scaled label keeps the size its owner gives.
    if (!hasScaledContents())
        resize(picture.size());
}
