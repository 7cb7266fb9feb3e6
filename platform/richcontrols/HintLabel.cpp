/*
 * Hovering shows the label's hint in the window's shared balloon while showHint is on, leaving
 * hides it, and a left-button release inside the label calls the click handler.
 */
#include "platform/richcontrols/HintLabel.h"

#include "platform/richcontrols/BalloonHint.h"

#include <QMouseEvent>

namespace rc {

HintLabel::HintLabel(QWidget *parent) : QLabel(parent)
{
    setAutoFillBackground(false);
}

HintLabel::~HintLabel()
{
    // Hides the balloon only when it is showing for this label, so a balloon left over from
    // another control stays.
    BalloonHint::hideFor(this);
}

void HintLabel::setShowHint(bool on)
{
    m_showHint = on;
    if (!on)
        BalloonHint::hideFor(this);
}

void HintLabel::enterEvent(QEnterEvent *event)
{
    QLabel::enterEvent(event);
    if (m_showHint && !m_hint.isEmpty())
        BalloonHint::showFor(this, m_hint);
}

void HintLabel::leaveEvent(QEvent *event)
{
    QLabel::leaveEvent(event);
    BalloonHint::hideFor(this);
}

void HintLabel::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    // The release must fall inside the label, so pressing and dragging out cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        invokeHandler(m_onClick, this);
}

} // namespace rc
