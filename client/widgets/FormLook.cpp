/*
 * Small look helpers shared by forms: colours, fonts, filled panels, label text colour, form
 * pictures shown in labels, and a drawn close cross.
 */
#include "client/widgets/FormLook.h"

#include "client/widgets/FormPicture.h"
#include "platform/win/ExceptionHook.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>

namespace look {

QColor tcolor(quint32 bgr)
{
    // The value carries red in its low byte, so 0x0000FF gives red and 0xFF0000 gives blue.
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

QFont font(const QString &family, int px, bool bold)
{
    QFont f(family);
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

QWidget *colourPanel(QWidget *parent, const QColor &colour)
{
    auto *w = new QWidget(parent);
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, colour);
    w->setPalette(pal);
    return w;
}

void setTextColour(QLabel *label, const QColor &colour)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
}

bool showFormPicture(QLabel *label, const QString &name, bool resizeToPicture)
{
    QString error;
    const QImage image = loadFormPicture(formPicturePath(name), &error);
    if (image.isNull()) {
        // A missing or undecodable picture is reported under the label's class name and leaves the
        // label unchanged.
        win::reportException(QString::fromLatin1(label->metaObject()->className()), error);
        return false;
    }
    label->setPixmap(QPixmap::fromImage(image));
    if (resizeToPicture)
        label->resize(image.size());
    return true;
}

QPixmap closeCross(const QSize &size, const QRect &cross)
{
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The cross is two 3-pixel white lines with round ends, drawn corner to corner of cross on a
    // transparent pixmap of the given size.
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(cross.topLeft(), cross.bottomRight());
    p.drawLine(cross.topRight(), cross.bottomLeft());
    return pm;
}

} // namespace look
