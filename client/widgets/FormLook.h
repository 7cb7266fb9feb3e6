#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRect>
#include <QString>

class QLabel;
class QWidget;

// The shared look of the list and page forms of the shell, browsing and review.
namespace look {

// A colour as the forms give it: a number with red in the low byte.
QColor tcolor(quint32 bgr);
QFont font(const QString &family, int px, bool bold = false);
// A plain panel filled with a colour.
QWidget *colourPanel(QWidget *parent, const QColor &colour);
void setTextColour(QLabel *label, const QColor &colour);
// Shows "pic\form\" + name in the label; a missing picture is reported to the exception
// hook and leaves the label as it was. True when the picture was shown.
bool showFormPicture(QLabel *label, const QString &name, bool resizeToPicture = true);
// The white cross of a close square, drawn corner to corner of cross on a clear picture.
QPixmap closeCross(const QSize &size, const QRect &cross);

constexpr quint32 kFormColour = 15794169; // the forms' ground
constexpr quint32 kBandColour = 50811; // title bands
constexpr quint32 kCloseColour = 80370; // the close square

} // namespace look
