/*
 * Builds the shared frame of the record forms and their list columns. The constructor makes a
 * fixed 900-pixel-wide window centred on the primary screen, with a 70-pixel title band holding
 * the drawn icon, the title and a close square, then a filter panel and a client panel whose
 * heights come from its arguments. The window registers a handle when it is built and unregisters
 * it when destroyed. Closing goes through done, which first asks ClosePaperWindows. showEvent runs
 * the subclass's FormShow only on the first show.
 */
#include "client/review/RecordForm.h"

#include "client/papers/PreviewBaseFrm.h"
#include "client/widgets/ClickLabel.h"
#include "client/widgets/FormLook.h"
#include "platform/win/ExceptionHook.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <utility>

namespace {

// Draws the icon as white strokes on a transparent 53x53 pixmap: a rounded sheet with three text
// lines, the last one shorter.
QPixmap iconPicture()
{
    QPixmap pm(53, 53);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 3));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(10, 8, 33, 37), 4, 4);
    p.drawLine(17, 19, 36, 19);
    p.drawLine(17, 27, 36, 27);
    p.drawLine(17, 35, 30, 35);
    return pm;
}

} // namespace

QVector<ListColumn> recordListColumns(QVector<ListColumn> columns)
{
    // The flag is overwritten for every column, so a Title column given as centred still reads
    // from the left.
    for (ListColumn &c : columns)
        c.centred = c.field != QStringLiteral("Title");
    return columns;
}

TfraRecordDataList::TfraRecordDataList(QWidget *owner, ListDataSet *qry, int RecNum, DblClickHandler OnDblClick)
    : TfraDataList(owner, qry, RecNum, std::move(OnDblClick))
{
    setTitleColour(look::tcolor(10944478));
}

RecordForm::RecordForm(QWidget *owner, const QString &caption, const QString &title, int clientHeight, int top2Height)
    : QDialog(owner)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowTitle(caption);
    setFont(look::font(QStringLiteral("黑体"), 16));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, look::tcolor(look::kFormColour));
    setPalette(pal);
    // The height is fixed to clientHeight, and the panel heights below are worked out from it.
    setFixedSize(900, clientHeight);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // Centres on the screen's full geometry, not its available area, so a taskbar can cover
        // part of a tall form.
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    // Released in the destructor; handle() hands it to callers.
    m_handle = win::registerHandle(this);

    pnlTop1 = new QWidget(this);
    pnlTop1->setGeometry(0, 0, 900, 70);
    Label3 = new QLabel(title, pnlTop1);
    Label3->setGeometry(11, 10, 816, 50);
    Label3->setAutoFillBackground(true);
    QPalette band = Label3->palette();
    band.setColor(QPalette::Window, look::tcolor(look::kBandColour));
    band.setColor(QPalette::WindowText, Qt::white);
    Label3->setPalette(band);
    Label3->setFont(look::font(QStringLiteral("黑体"), 19));
    Label3->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The indent of 50 keeps the title text clear of Image1, which sits over the band's left end
    // at x 24.
    Label3->setIndent(50);
    Image1 = new QLabel(pnlTop1);
    Image1->setGeometry(24, 10, 53, 53);
    Image1->setPixmap(iconPicture());
    Label4 = new QLabel(pnlTop1);
    Label4->setGeometry(837, 10, 50, 50);
    Label4->setAutoFillBackground(true);
    QPalette square = Label4->palette();
    square.setColor(QPalette::Window, look::tcolor(look::kCloseColour));
    Label4->setPalette(square);
    imgClose = new ClickLabel(QString(), pnlTop1);
    imgClose->setGeometry(842, 17, 40, 37);
    imgClose->setPixmap(look::closeCross(QSize(40, 37), QRect(QPoint(12, 10), QPoint(28, 26))));
    imgClose->setCursor(Qt::PointingHandCursor);
    connect(imgClose, &ClickLabel::clicked, this, [this] { win::guardEvent(this, [this] { imgCloseClick(); }); });

    pnlTop2 = new QWidget(this);
    pnlTop2->setGeometry(0, 70, 900, top2Height);
    pnlClient = new QWidget(this);
    // With 600 and 40, as the test records pass, the client panel starts at 70 + 40 + 6 = 116 and
    // is 600 - 70 - 40 - 16 = 474 high, leaving a 10-pixel margin at the bottom.
    pnlClient->setGeometry(12, 70 + top2Height + 6, 876, clientHeight - 70 - top2Height - 16);
    for (QWidget *p : {pnlTop2, pnlClient}) {
        auto *l = new QVBoxLayout(p);
        l->setContentsMargins(0, 0, 0, 0);
    }
}

RecordForm::~RecordForm()
{
    win::unregisterHandle(m_handle);
}

void RecordForm::done(int r)
{
    // When ClosePaperWindows returns false the form stays open and the result code is dropped.
    if (!ClosePaperWindows(this))
        return;
    QDialog::done(r);
}

void RecordForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // m_shown makes FormShow run only once, so showing the form again after a hide does not reload
    // its data.
    if (!m_shown) {
        m_shown = true;
        win::guardEvent(this, [this] { FormShow(); });
    }
}
