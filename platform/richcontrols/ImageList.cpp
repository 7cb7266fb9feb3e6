/*
 * Stores pictures at one common size, scaling each new one to it, and hands them out by index.
 */
#include "platform/richcontrols/ImageList.h"

namespace rc {

int ImageList::add(const QPixmap &pixmap)
{
    // The first picture added to an unsized list fixes the size for all later ones.
    if (m_size.isEmpty())
        m_size = pixmap.size();
    // Null pixmaps are stored unscaled so indices still line up with the pictures added.
    if (!pixmap.isNull() && pixmap.size() != m_size)
        m_images.append(pixmap.scaled(m_size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    else
        m_images.append(pixmap);
    return count() - 1;
}

QPixmap ImageList::pixmap(int i) const
{
    return isValidIndex(i) ? m_images[i] : QPixmap();
}

} // namespace rc
