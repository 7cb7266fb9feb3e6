/*
 * Paints the current picture of its image list centred, over a fill colour unless transparent, at
 * half opacity when disabled. Clicks travel through QAbstractButton's clicked signal to the
 * handler, hover shows the hint balloon while showHint is on, and stepImage cycles the picture
 * index. The free functions map true/false picture indices to stored state texts and back.
 */
#include "platform/richcontrols/ImageButton.h"

#include "platform/richcontrols/BalloonHint.h"

#include <QPainter>

namespace rc {

ImageButton::ImageButton(QWidget *parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    // No focus, so clicking a button does not take focus from a fill-in box.
    setFocusPolicy(Qt::NoFocus);
    // invokeHandler does nothing for an empty handler, which is what makes a locked page's buttons
    // inert.
    connect(this, &QAbstractButton::clicked, this, [this] { invokeHandler(m_onClick, this); });
}

ImageButton::~ImageButton()
{
    BalloonHint::hideFor(this);
}

void ImageButton::setImages(const ImageList &images)
{
    m_images = images;
    update();
}

void ImageButton::setImageIndex(int index)
{
    m_index = index;
    update();
}

void ImageButton::setTransparent(bool on)
{
    m_transparent = on;
    update();
}

void ImageButton::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void ImageButton::setShowHint(bool on)
{
    m_showHint = on;
    if (!on)
        BalloonHint::hideFor(this);
}

void ImageButton::stepImage(int states)
{
    if (states <= 0)
        return;
    // A damaged index (below 0) restarts the cycle instead of going negative.
    setImageIndex(m_index < 0 ? 0 : (m_index + 1) % states);
    // Set after stepping, so the hint holds the new index; setShowHint(false) also hides a balloon
    // already showing for this button.
    m_hint = QString::number(m_index);
    setShowHint(false);
}

QSize ImageButton::sizeHint() const
{
    // A list with no size yet gives a 22 by 22 button.
    return m_images.size().isEmpty() ? QSize(22, 22) : m_images.size();
}

void ImageButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (!m_transparent)
        p.fillRect(rect(), m_color.isValid() ? m_color : palette().color(QPalette::Base));
    // An index outside the list yields a null pixmap, so only the fill, if any, is drawn.
    const QPixmap pm = m_images.pixmap(m_index);
    if (!pm.isNull()) {
        // A picture larger than the button gets a negative offset and is clipped evenly on both
        // sides.
        const QPoint at((width() - pm.width()) / 2, (height() - pm.height()) / 2);
        p.setOpacity(isEnabled() ? 1.0 : 0.5);
        p.drawPixmap(at, pm);
    }
}

void ImageButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    if (m_showHint && !m_hint.isEmpty())
        BalloonHint::showFor(this, m_hint);
}

void ImageButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    BalloonHint::hideFor(this);
}

QString judgeStateText(int index)
{
    switch (index) {
    case 0:
        return QStringLiteral("未选");
    case 1:
        return QStringLiteral("对");
    case 2:
        return QStringLiteral("错");
    default:
        return {};
    }
}

int judgeIndexOfText(const QString &text)
{
    // "未选" and any unknown text both give 0, so converting 0, 1 or 2 to text and back returns the
    // same index.
    if (text == QStringLiteral("对"))
        return 1;
    if (text == QStringLiteral("错"))
        return 2;
    return 0;
}

} // namespace rc
