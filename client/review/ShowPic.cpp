/*
 * Shows one picture file in a borderless window with a close band along the bottom. On every show,
 * FormShow loads FPicName and works out the window size with fitWindow from the picture's aspect
 * ratio. It keeps the window no smaller than smallestWindow and centres it on the screen.
 * resizeEvent then lays out the band and centres the scaled picture label in the space above it,
 * never larger than the fitted picture size.
 */
#include "client/review/ShowPic.h"

#include "client/widgets/ClickLabel.h"
#include "client/widgets/CommonImage.h"
#include "client/widgets/FormLook.h"
#include "platform/win/ExceptionHook.h"

#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QStyle>

#include <cmath>

namespace {

// The bottom band's height. Both the fitting and the layout subtract it.
constexpr int kPanelHeight = 64;

// The picture by the type its first bytes name; JPEG through our decoder.
QImage loadPicture(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return QImage();
    const QByteArray bytes = f.readAll();
    // Data that starts with the JPEG start marker goes to DecodeJpeg, and any other format goes to
    // Qt's own format detection. A file that cannot be opened gives a null image.
    if (bytes.startsWith("\xFF\xD8"))
        return DecodeJpeg(bytes);
    return QImage::fromData(bytes);
}

int roundEven(double v)
{
    // std::nearbyint follows the current rounding mode, which by default rounds halves to the even
    // neighbour, so 2.5 gives 2.
    return int(std::nearbyint(v));
}

} // namespace

TfrmShowPic::TfrmShowPic(QWidget *owner) : QDialog(owner)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    resize(1024, 750);
    Image1 = new QLabel(this);
    Image1->setScaledContents(true);
    Panel1 = look::colourPanel(this, look::tcolor(90609));
    Label1 = new ClickLabel(QStringLiteral("关    闭"), Panel1);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setFont(look::font(QStringLiteral("黑体"), 16, true));
    look::setTextColour(Label1, Qt::white);
    Label1->setCursor(Qt::PointingHandCursor);
    connect(Label1, &ClickLabel::clicked, this, [this] { win::guardEvent(this, [this] { Label1Click(); }); });
}

QSize TfrmShowPic::fitWindow(QSize form, int panel, QSize picture)
{
    const int w = picture.width();
    const int h = picture.height();
    // A picture with no size, or a band that leaves no room above it, keeps the window as it is.
    if (w <= 0 || h <= 0 || form.height() - panel <= 0)
        return form;
    // Worked with a 1024x750 window and a 64 band, b is 1024/686, about 1.49. A 2000x1000 picture
    // (a = 2) is wider than the window, so the result is 1024x576. A 1000x400 picture gives
    // 1000x464. An 800x600 picture gives 800x664. A 600x1200 picture is too tall, so the result is
    // 343x750.
    const double a = double(w) / double(h);
    const double b = double(form.width()) / double(form.height() - panel);
    if (a > b && form.width() < w)
        return QSize(form.width(), roundEven(form.width() / a) + panel);
    if (a >= b || form.height() - panel >= h)
        return QSize(w, h + panel);
    return QSize(roundEven(a * (form.height() - panel)), form.height());
}

void TfrmShowPic::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Unlike RecordForm, this runs on every show, so the picture is reloaded and the window
    // refitted each time.
    win::guardEvent(this, [this] { FormShow(); });
}

void TfrmShowPic::FormShow()
{
    const QImage image = loadPicture(FPicName);
    if (!image.isNull())
        Image1->setPixmap(QPixmap::fromImage(image));
    const QSize fitted = fitWindow(size(), kPanelHeight, image.size());
    // A null image leaves m_pictureSize invalid, so resizeEvent gives the label the whole space
    // above the band.
    m_pictureSize = image.isNull() ? QSize() : fitted - QSize(0, kPanelHeight);
    // A tiny picture would make a window too narrow to reach its close label.
    setMinimumSize(smallestWindow());
    // expandedTo applies the minimum to each side on its own, so a very small picture gets a
    // window wider or taller than its ratio.
    resize(fitted.expandedTo(minimumSize()));
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - QPoint(width() / 2, height() / 2));
}

QSize TfrmShowPic::smallestWindow() const
{
    return QSize(Label1->sizeHint().width() + 2 * kPanelHeight, 2 * kPanelHeight);
}

void TfrmShowPic::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    Panel1->setGeometry(0, height() - kPanelHeight, width(), kPanelHeight);
    // The label fills the whole band, so a click anywhere on the band closes the window.
    Label1->setGeometry(0, 0, width(), kPanelHeight);
    const QRect above(0, 0, width(), height() - kPanelHeight);
    // The label has scaled contents, so the pixmap stretches to exactly the size chosen here. It
    // keeps its ratio only while the fitted size fits in the space above the band.
    const QSize shown = m_pictureSize.isValid() ? m_pictureSize.boundedTo(above.size()) : above.size();
    Image1->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, shown, above));
}
