#pragma once

// A list of same-sized pictures that buttons pick from by index. A value type: the pixmaps
// are shared, so every button can hold its own copy of the window's list.

#include <QPixmap>
#include <QSize>
#include <QVector>

namespace rc {

class ImageList {
public:
    ImageList() = default;
    explicit ImageList(const QSize &size) : m_size(size) { }

    QSize size() const { return m_size; }
    int count() const { return int(m_images.size()); }
    bool isValidIndex(int i) const { return i >= 0 && i < count(); }

    // Adds a picture scaled to the list's size (or taking its own size while the list has
    // none); returns its index.
    int add(const QPixmap &pixmap);
    // Null for an index outside the list.
    QPixmap pixmap(int i) const;

private:
    QSize m_size;
    QVector<QPixmap> m_images;
};

} // namespace rc
