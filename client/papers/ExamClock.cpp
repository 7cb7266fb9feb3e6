/*
 * Draws the clock's images in code and places them, with one label per digit, on the given bar;
 * all of them stay hidden until start. Each digit label is sized for one character. display splits
 * a "HH:mm:ss" string across the six labels and shows the hour labels once a non-zero hour
 * appears.
 */
#include "client/papers/ExamClock.h"

#include "platform/richcontrols/Control.h"

#include <QLabel>
#include <QPainter>

namespace {

QPixmap clockFace()
{
    // A white circle with a blue rim, and two hands pointing to twelve and three.
    QPixmap pm(64, 64);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(45, 137, 239), 4));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(6, 6, 52, 52));
    p.setPen(QPen(QColor(60, 60, 60), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(32, 32), QPointF(32, 16));
    p.drawLine(QPointF(32, 32), QPointF(44, 32));
    return pm;
}

QPixmap plate(int w, int h)
{
    QPixmap pm(w, h);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 70, 90));
    // Inset 2 pixels at the sides and 4 at top and bottom, so a 58×61 plate holds a 54×53 rounded
    // rectangle.
    p.drawRoundedRect(QRectF(2, 4, w - 4, h - 8), 6, 6);
    return pm;
}

QPixmap separator()
{
    QPixmap pm(16, 64);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 70, 90));
    // Two dots, the colon between the minute and second plates.
    p.drawEllipse(QRectF(5, 22, 6, 6));
    p.drawEllipse(QRectF(5, 38, 6, 6));
    return pm;
}

QLabel *picture(QWidget *bar, const QPixmap &pm, const QPoint &at)
{
    auto *l = new QLabel(bar);
    l->setPixmap(pm);
    l->setGeometry(QRect(at, pm.size()));
    l->hide();
    return l;
}

QLabel *digit(QWidget *bar, const QPoint &at, const QColor &color)
{
    auto *l = new QLabel(QStringLiteral("0"), bar);
    QFont f = rc::pageFont(QStringLiteral("微软雅黑"), 10);
    f.setPixelSize(21);
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    l->move(at);
    // The width is one '0' advance plus 2 pixels, room for a single digit in this font.
    l->resize(QFontMetrics(f).horizontalAdvance(QLatin1Char('0')) + 2, QFontMetrics(f).height());
    l->hide();
    return l;
}

} // namespace

TExamClock::TExamClock(QWidget *bar)
{
    imgClock = picture(bar, clockFace(), QPoint(9, 6));
    imgMin = picture(bar, plate(58, 61), QPoint(81, 6));
    imgSecond = picture(bar, plate(58, 61), QPoint(154, 6));
    Image10 = picture(bar, separator(), QPoint(138, 6));
    lblH1 = digit(bar, QPoint(48, 26), QColor(45, 137, 239));
    lblH2 = digit(bar, QPoint(90, 23), QColor(45, 137, 239));
    // The second hour digit overlaps the minute plate that starts at x 81, so it is raised above
    // it.
    lblH2->raise();
    // The minute digits sit 10,16 into the minute plate, at (91,22) and (118,22). The seconds
    // start 71 further, at (162,22) and (189,22).
    const QPoint m1 = imgMin->pos() + QPoint(10, 16);
    lblM1 = digit(bar, m1, Qt::white);
    lblM2 = digit(bar, m1 + QPoint(27, 0), Qt::white);
    lblS1 = digit(bar, m1 + QPoint(71, 0), Qt::white);
    lblS2 = digit(bar, lblS1->pos() + QPoint(27, 0), Qt::white);
}

void TExamClock::start()
{
    for (QLabel *l : {imgClock, imgMin, imgSecond})
        l->show();
    // Sets every digit to zero before any digit is shown.
    display(QTime(0, 0, 0));
    // Raised after the plates are shown, so the digits and the colon are drawn over them.
    for (QLabel *l : {lblM1, lblM2, lblS1, lblS2, Image10}) {
        l->show();
        l->raise();
    }
}

void TExamClock::display(const QTime &value)
{
    // An invalid time gives an empty string, which blanks every digit.
    const QString t = value.toString(QStringLiteral("HH:mm:ss"));
    lblH1->setText(t.mid(0, 1));
    lblH2->setText(t.mid(1, 1));
    lblM1->setText(t.mid(3, 1));
    lblM2->setText(t.mid(4, 1));
    lblS1->setText(t.mid(6, 1));
    lblS2->setText(t.mid(7, 1));
    // Once shown the hour digits stay, also should the value fall back.
    if (t.left(2) != QLatin1String("00")) {
        lblH1->show();
        lblH2->show();
        lblH1->raise();
        lblH2->raise();
    }
}

bool TExamClock::hoursShown() const
{
    // Visible relative to the bar, not on screen: true once shown, even while the bar is hidden.
    return lblH1->isVisibleTo(lblH1->parentWidget());
}

QString TExamClock::text() const
{
    QString t;
    // "03:25" while the hours are hidden; "01:02:03" once they have been shown.
    if (hoursShown())
        t = lblH1->text() + lblH2->text() + QLatin1Char(':');
    return t + lblM1->text() + lblM2->text() + QLatin1Char(':') + lblS1->text() + lblS2->text();
}
