#pragma once

// What every page control shares: a click callback given by the page's owner and a numeric
// tag. Tags live in a dynamic property so code that walks the page's widgets generically
// can read them without knowing the control's class.

#include <QColor>
#include <QWidget>

#include <functional>

namespace rc {

using ClickHandler = std::function<void(QWidget *sender)>;

int tagOf(const QWidget *widget); // 0 when never set
void setTagOf(QWidget *widget, int tag);
// The option group a control answers in (0: none) and the answer text it stands for (an
// option letter, a pair); kept the same way for any control.
int groupOf(const QWidget *widget);
void setGroupOf(QWidget *widget, int group);
QString answerOf(const QWidget *widget);
void setAnswerOf(QWidget *widget, const QString &answer);

// Calls the handler when there is one; an exception never leaves the event handler.
void invokeHandler(const ClickHandler &handler, QWidget *sender);

// A colour as the page data stores it: a 32-bit value with red in the low byte. Values with
// the high byte set (system colours) keep only their low three bytes.
QColor colorFromBgr(quint32 value);
quint32 colorToBgr(const QColor &color);

// Fonts are sized in pixels (points x 96 / 72) so control sizes do not follow the screen's
// resolution, as the page layout does not.
QFont pageFont(const QString &family, int points, bool bold = false, bool underline = false);

} // namespace rc
