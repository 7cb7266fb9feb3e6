/*
 * A per-window popup that shows hint text under a control. showFor looks for the balloon among the
 * window's direct children by object name, makes one parented to the window when none exists, and
 * hands over to showText, which records the owner, resizes to the label and places the popup
 * inside the owner's screen. hideFor hides only when the caller is the current owner, so a control
 * that lost the balloon to another cannot hide it. The layout margins reserve the tail and shadow
 * space that paintEvent draws into.
 */
#include "platform/richcontrols/BalloonHint.h"

#include "platform/richcontrols/Control.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

namespace rc {

namespace {
// Tail and Shadow feed both the layout margins and the painted geometry, so changing one value
// keeps text and drawing aligned.
constexpr int Tail = 10; // height of the tail above the body
constexpr int Shadow = 4; // offset of the shadow
constexpr int Radius = 12;
constexpr const char *BalloonName = "rcBalloonHint";
const QColor BalloonColor = colorFromBgr(16707302);
} // namespace

BalloonHint::BalloonHint(QWidget *window) : QWidget(window, Qt::ToolTip | Qt::FramelessWindowHint)
{
    setObjectName(QLatin1String(BalloonName));
    setAttribute(Qt::WA_TranslucentBackground);
    // With the tool-tip window flag this keeps keyboard focus in the page when the balloon
    // appears.
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto *layout = new QVBoxLayout(this);
    // The top margin clears the tail strip, and right and bottom add Shadow so the text stays on
    // the body rather than over the shadow.
    layout->setContentsMargins(10, Tail + 6, 10 + Shadow, 6 + Shadow);
    m_label = new QLabel(this);
    m_label->setWordWrap(true);
    m_label->setFont(pageFont(QStringLiteral("微软雅黑"), 16));
    layout->addWidget(m_label);
    setMaximumWidth(MaxWidth);
}

BalloonHint *BalloonHint::of(const QWidget *owner)
{
    if (!owner)
        return nullptr;
    QWidget *window = owner->window();
    // Only a balloon parented to the window itself counts, the one showFor creates.
    return window ? window->findChild<BalloonHint *>(QLatin1String(BalloonName), Qt::FindDirectChildrenOnly) : nullptr;
}

void BalloonHint::showFor(QWidget *owner, const QString &text)
{
    if (!owner)
        return;
    if (text.isEmpty()) {
        hideFor(owner);
        return;
    }
    BalloonHint *balloon = of(owner);
    if (!balloon)
        balloon = new BalloonHint(owner->window());
    balloon->showText(owner, text);
}

void BalloonHint::hideFor(QWidget *owner)
{
    BalloonHint *balloon = of(owner);
    if (balloon && balloon->m_owner == owner) {
        balloon->m_owner = nullptr;
        balloon->hide();
    }
}

QString BalloonHint::text() const
{
    return m_label->text();
}

void BalloonHint::showText(QWidget *owner, const QString &text)
{
    m_owner = owner;
    m_label->setText(text);
    // Resizing before placement makes width() and height() reflect the new text when clamping.
    adjustSize();
    // The anchor sits 20 pixels left of the owner's centre, so the tail tip at x 22 lands 2 pixels
    // right of it: an owner 100 wide at global x 300 gives x 330 and a tip at 352.
    QPoint at = owner->mapToGlobal(QPoint(owner->width() / 2 - 20, owner->height()));
    if (const QScreen *screen = owner->screen()) {
        const QRect avail = screen->availableGeometry();
        // qMax keeps the upper bound no lower than the lower one when the balloon is larger than
        // the screen, so qBound pins it to the left or top edge.
        at.setX(qBound(avail.left(), at.x(), qMax(avail.left(), avail.right() - width())));
        at.setY(qBound(avail.top(), at.y(), qMax(avail.top(), avail.bottom() - height())));
    }
    move(at);
    show();
    raise();
}

void BalloonHint::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half-pixel offsets put the 1-pixel pen on pixel centres; the body leaves out the tail strip
    // on top and the shadow at right and bottom.
    const QRectF body(0.5, Tail + 0.5, width() - Shadow - 1, height() - Tail - Shadow - 1);
    QPainterPath path;
    path.addRoundedRect(body, Radius, Radius);
    QPainterPath tail;
    // The tail's base reaches one pixel into the body so the union leaves no seam.
    tail.moveTo(16, Tail + 1);
    tail.lineTo(22, 0);
    tail.lineTo(34, Tail + 1);
    tail.closeSubpath();
    path = path.united(tail);

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 60));
    // The shadow is drawn first, shifted down and right, so the body covers all of it except the
    // offset edge.
    p.drawPath(path.translated(Shadow, Shadow));
    p.setBrush(BalloonColor);
    p.setPen(QPen(BalloonColor.darker(140), 1));
    p.drawPath(path);
}

} // namespace rc
