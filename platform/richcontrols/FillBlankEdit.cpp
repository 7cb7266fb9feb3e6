#include "platform/richcontrols/FillBlankEdit.h"

#include "platform/richcontrols/XmlTextEntry.h"

#include <QPainter>

namespace rc {

FillBlankEdit::FillBlankEdit(QWidget *parent) : QLineEdit(parent)
{
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    keepXmlText(this);
}

void FillBlankEdit::paintEvent(QPaintEvent *event)
{
    QLineEdit::paintEvent(event);
    QPainter p(this);
    const int y = height() - 2;
    // Outer raised, inner lowered: a dark line with a light one under it reads as a groove.
    p.setPen(palette().color(QPalette::Dark));
    p.drawLine(0, y, width() - 1, y);
    p.setPen(palette().color(QPalette::Light));
    p.drawLine(0, y + 1, width() - 1, y + 1);
}

} // namespace rc
