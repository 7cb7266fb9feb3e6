/*
 * Shows a print preview of a paper page and prints it. FormatPages paginates the rich view for the
 * current printer into a PagePainter, and both the preview widget and printing draw from it. The
 * scroll bar's value is the 1-based page shown. Printing runs the printer dialog or its
 * replacement, repaginates for whatever printer or paper was chosen, then prints the chosen range.
 * Pagination and printing report progress to the status bar, and a direct print closes the dialog
 * when it finishes.
 */
#include "client/papers/CswPrint.h"

#include "platform/richview/Layout.h"
#include "platform/richview/RichView.h"
#include "platform/win/MessageBox.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QPainter>
#include <QPrintDialog>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace {

// The preview area: the current page fitted into the widget on a grey ground.
class PrintPreviewPage : public QFrame {
public:
    explicit PrintPreviewPage(QWidget *parent) : QFrame(parent)
    {
        setFrameShape(QFrame::Box);
        setFrameShadow(QFrame::Plain);
    }

    // Holds the painter without owning it; the dialog detaches it here before it frees or replaces
    // the painter.
    void setPage(const rv::PagePainter *pages, int n, const QSize &paper)
    {
        m_pages = pages;
        m_page = n;
        m_paper = paper;
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QFrame::paintEvent(event);
        QPainter p(this);
        const QRect area = contentsRect();
        p.fillRect(area, QColor(0x80, 0x80, 0x80));
        // Before pagination, after closing, or with an empty paper size, only the grey ground
        // shows.
        if (!m_pages || m_page < 0 || m_paper.isEmpty())
            return;
        // Leaves a 10-pixel margin on each side: a 2480×3508 paper in a 620×820 area is fitted to
        // 565×800, bound by the height.
        QSize fitted = m_paper.scaled(area.size() - QSize(20, 20), Qt::KeepAspectRatio);
        // An area no bigger than the margins gives an empty size, and nothing is painted.
        if (fitted.isEmpty())
            return;
        const QRect paper(area.center() - QPoint(fitted.width() / 2, fitted.height() / 2), fitted);
        // A black shadow offset 3 pixels down and right; the white page painted over it leaves
        // only its right and bottom edges showing.
        p.fillRect(paper.translated(3, 3), Qt::black);
        p.fillRect(paper, Qt::white);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setRenderHint(QPainter::Antialiasing);
        // Clips to the page so its content cannot spill onto the shadow or the grey ground.
        p.setClipRect(paper);
        m_pages->paintPage(p, m_page, paper);
    }

private:
    const rv::PagePainter *m_pages = nullptr;
    int m_page = -1;
    QSize m_paper;
};

} // namespace

// Lays out a 49-pixel button bar on top, the preview with a 34-pixel scroll-bar panel to its
// right, and the status bar below. The buttons and the scroll bar are positioned by hand in
// eventFilter and Panel3Resize, not by layouts.
TfrmCswPrint::TfrmCswPrint(rv::RichView *richView, QWidget *owner)
    : QDialog(owner, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      FRVE(richView),
      m_printer(QPrinter::HighResolution)
{
    setObjectName(QStringLiteral("frmCswPrint"));
    setWindowTitle(QStringLiteral("课件预览"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Panel1 = new QWidget(this);
    Panel1->setFixedHeight(49);
    btnPrint = new QPushButton(QStringLiteral("打印"), Panel1);
    btnPrint->resize(75, 25);
    btnClose = new QPushButton(QStringLiteral("关闭"), Panel1);
    btnClose->resize(75, 25);
    Panel1->installEventFilter(this); // keeps the buttons at the right edge
    layout->addWidget(Panel1);

    auto *middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);
    RVPrintPreview1 = new PrintPreviewPage(this);
    RVPrintPreview1->installEventFilter(this); // the wheel turns pages
    middle->addWidget(RVPrintPreview1, 1);
    Panel3 = new QWidget(this);
    Panel3->setFixedWidth(34);
    ScrollBar1 = new QScrollBar(Qt::Vertical, Panel3);
    // No page step and an empty range until FormatPages sets the range to 1 through the page
    // count.
    ScrollBar1->setPageStep(0);
    ScrollBar1->setRange(0, 0);
    ScrollBar1->resize(ScrollBar1->sizeHint().width(), 100);
    Panel3->installEventFilter(this);
    middle->addWidget(Panel3);
    layout->addLayout(middle, 1);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(false);
    layout->addWidget(StatusBar1);

    connect(btnPrint, &QPushButton::clicked, this, [this] { PrintCsw(PMPreviewPrint); });
    connect(btnClose, &QPushButton::clicked, this, [this] { close(); });
    connect(ScrollBar1, &QScrollBar::valueChanged, this, [this](int pos) { ScrollBar1Change(pos); });

    // The whole screen, from its top left corner.
    if (const QScreen *screen = (owner ? owner->screen() : QGuiApplication::primaryScreen()))
        setGeometry(QRect(QPoint(0, 0), screen->size()));
    else
        move(0, 0);
}

TfrmCswPrint::~TfrmCswPrint() = default;

QString TfrmCswPrint::statusText() const
{
    return StatusBar1->currentMessage();
}

void TfrmCswPrint::setStatus(const QString &text)
{
    if (text.isEmpty())
        StatusBar1->clearMessage();
    else
        StatusBar1->showMessage(text);
}

bool TfrmCswPrint::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Panel3 && event->type() == QEvent::Resize)
        Panel3Resize();
    if (watched == Panel1 && event->type() == QEvent::Resize) {
        // Anchored to the right as laid out on a 688-pixel-wide panel.
        const int w = Panel1->width();
        // Keeps each button's distance from the right edge: on a 688-wide panel they sit at x 497
        // and 601, on a 1000-wide one at 809 and 913.
        btnPrint->move(w - 688 + 497, 13);
        btnClose->move(w - 688 + 601, 13);
    }
    if (watched == RVPrintPreview1 && event->type() == QEvent::Wheel) {
        // One page per wheel event whatever its size: a negative delta, turning down, goes to the
        // next page. The scroll bar clamps the value at either end.
        const int delta = static_cast<QWheelEvent *>(event)->angleDelta().y();
        if (delta != 0)
            ScrollBar1->setValue(ScrollBar1->value() + (delta < 0 ? 1 : -1));
        // The wheel event is consumed, so the preview gets no other handling for it.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmCswPrint::Panel3Resize()
{
    const int w = ScrollBar1->width();
    ScrollBar1->setGeometry(Panel3->width() - w, 0, w, Panel3->height());
}

void TfrmCswPrint::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only a show sent by the program paginates; a spontaneous one from the window system does
    // not.
    if (!event->spontaneous())
        PreviewCsw();
}

void TfrmCswPrint::closeEvent(QCloseEvent *event)
{
    // Drops the pages and the preview's pointer to them together, so the preview never paints a
    // freed painter.
    m_pages.reset();
    static_cast<PrintPreviewPage *>(RVPrintPreview1)->setPage(nullptr, -1, {});
    QDialog::closeEvent(event);
}

bool TfrmCswPrint::FormatPages()
{
    // Releases the old painter, with the preview detached, before anything can fail, so a failure
    // leaves no stale pages shown.
    m_pages.reset();
    static_cast<PrintPreviewPage *>(RVPrintPreview1)->setPage(nullptr, -1, {});
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The destructor restores the cursor on every exit, including the return from the catch block.
    struct RestoreCursor {
        ~RestoreCursor() { QApplication::restoreOverrideCursor(); }
    } restore;
    try {
        // A missing view or an invalid printer takes the same path as a paginator that throws: a
        // message and false.
        if (!FRVE || !m_printer.isValid())
            throw std::runtime_error("no printer");
        m_pages = std::make_unique<rv::PagePainter>(FRVE->document(), rv::PagePainter::pageSizeFor(m_printer),
            QMargins(), [this](rv::PagePainter::Step step, int page) { RVPrint1Formatting(step, page); });
        // Wide nested rich views print as scaled pictures through RVPrint1PrintComponent.
        m_pages->setControlImage(&TfrmCswPrint::RVPrint1PrintComponent);
    } catch (...) {
        m_pages.reset();
        win::appMessageBox(QStringLiteral("请检查打印机是否正常!"));
        return false;
    }
    {
        // Signals are blocked so the range and value changes do not page. The explicit call below
        // also covers a value that was already 1, which would send no signal.
        const QSignalBlocker quiet(ScrollBar1);
        ScrollBar1->setRange(1, m_pages->pageCount());
        ScrollBar1->setValue(1);
    }
    ScrollBar1Change(1);
    return true;
}

void TfrmCswPrint::PreviewCsw()
{
    // Set so that PrintCsw does not paginate a second time before its dialog.
    PreviewCreated = true;
    FormatPages();
}

void TfrmCswPrint::PrintCsw(TPrintMode pmode)
{
    FPrintMode = pmode;
    // Printing without the preview ever shown paginates here first.
    if (!PreviewCreated) {
        PreviewCreated = true;
        if (!FormatPages())
            return;
    }
    // An empty document prints nothing and shows no dialog.
    if (!FRVE || FRVE->document().isEmpty() || !m_pages)
        return;
    TPrintChoice choice;
    choice.fromPage = 1;
    choice.toPage = m_pages->pageCount();
    const bool go = runPrintDialog ? runPrintDialog(m_printer, m_pages->pageCount(), choice)
                                   : defaultPrintDialog(m_printer, m_pages->pageCount(), choice);
    if (!go)
        return;
    // The dialog may have chosen another printer or paper.
    if (!FormatPages())
        return;
    rv::PagePainter::PrintOptions options;
    options.title = QStringLiteral("Test");
    options.copies = choice.copies;
    options.collate = choice.collate;
    options.progress = [this](rv::PagePainter::Step step, int page) { RVPrint1SendingToPrinter(step, page); };
    switch (choice.range) {
    case TPrintChoice::AllPages:
        break;
    case TPrintChoice::PageNumbers:
        // The choice is 1-based and the painter's range 0-based, so pages 2 to 3 print as 1 to 2.
        // An inverted range or one ending below the first page prints nothing.
        options.first = choice.fromPage - 1;
        options.last = choice.toPage - 1;
        if (options.first > options.last || options.last < 0)
            return;
        break;
    case TPrintChoice::Selection:
        // A selection prints nothing.
        return;
    }
    if (!m_pages->print(m_printer, options)) {
        // A direct print never shows the form: the status alone would tell nobody.
        setStatus(QString());
        win::appMessageBox(QStringLiteral("请检查打印机是否正常!"));
    }
}

bool TfrmCswPrint::defaultPrintDialog(QPrinter &printer, int pageCount, TPrintChoice &choice)
{
    QPrintDialog dialog(&printer, this);
    // Range and selection are offered; both choices are read back below.
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, true);
    dialog.setMinMax(1, pageCount);
    dialog.setFromTo(1, pageCount);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    switch (dialog.printRange()) {
    case QAbstractPrintDialog::PageRange:
        choice.range = TPrintChoice::PageNumbers;
        choice.fromPage = dialog.fromPage();
        choice.toPage = dialog.toPage();
        break;
    case QAbstractPrintDialog::Selection:
        choice.range = TPrintChoice::Selection;
        break;
    // Any other range, the current page included, prints all pages.
    default:
        choice.range = TPrintChoice::AllPages;
        break;
    }
    // The dialog leaves copies and collation on the printer, so they are read back from it.
    choice.copies = printer.copyCount();
    choice.collate = printer.collateCopies();
    return true;
}

void TfrmCswPrint::RVPrint1Formatting(rv::PagePainter::Step step, int page)
{
    switch (step) {
    case rv::PagePainter::Step::Starting:
        setStatus(QStringLiteral("Repaginating..."));
        break;
    case rv::PagePainter::Step::InProgress:
        setStatus(QStringLiteral("Repaginating (%1)").arg(page));
        break;
    case rv::PagePainter::Step::Finished:
        setStatus(QString());
        break;
    }
}

void TfrmCswPrint::RVPrint1SendingToPrinter(rv::PagePainter::Step step, int page)
{
    switch (step) {
    case rv::PagePainter::Step::Starting:
        setStatus(QStringLiteral("开始打印..."));
        break;
    case rv::PagePainter::Step::InProgress:
        setStatus(QStringLiteral("正在打印第 (%1) 页").arg(page));
        break;
    case rv::PagePainter::Step::Finished:
        // A direct print closes the dialog once the last page has been sent; a preview print
        // leaves it open.
        setStatus(QStringLiteral("打印完成!"));
        if (FPrintMode == PMPrint)
            close();
        break;
    }
}

void TfrmCswPrint::ScrollBar1Change(int pos)
{
    // Ignores positions below 1 and any call before pagination.
    if (pos <= 0 || !m_pages)
        return;
    showPage(pos);
    setStatus(QStringLiteral("第 %1 页，共 %2 页").arg(m_previewPage).arg(m_pages->pageCount()));
}

void TfrmCswPrint::showPage(int n)
{
    // A position past the last page shows the last one: 9 with 5 pages shows page 5.
    m_previewPage = qBound(1, n, m_pages->pageCount());
    static_cast<PrintPreviewPage *>(RVPrintPreview1)
        ->setPage(m_pages.get(), m_previewPage - 1, rv::PagePainter::pageSizeFor(m_printer));
}

QSize TfrmCswPrint::printedSize(const QSize &controlSize)
{
    // Up to 800 pixels wide, QSize() is returned; it is invalid, and RVPrint1PrintComponent takes
    // that as printing the view as it is.
    if (controlSize.width() <= 800)
        return {};
    // Round to nearest with halves to even, as the default rounding mode does.
    const double w = std::nearbyint(0.78 * controlSize.width());
    // The height is scaled from the rounded width: 1000×500 gives 780×390.
    const double h = std::nearbyint(w * controlSize.height() / controlSize.width());
    return QSize(int(w), int(h));
}

QImage TfrmCswPrint::RVPrint1PrintComponent(QWidget *control)
{
    auto *nested = qobject_cast<rv::RichView *>(control);
    // Any control other than a nested rich view gets a null image and prints in the standard way.
    if (!nested)
        return {};
    const QSize scaled = printedSize(nested->size());
    // A view with no height also gets the standard rendering.
    if (!scaled.isValid() || nested->height() <= 0)
        return {};
    // The picture is drawn at the view's own size and scaled down afterwards. It is filled with
    // the view's base colour first because RGB888 has no transparency.
    QImage picture(nested->size(), QImage::Format_RGB888);
    picture.fill(nested->viewport()->palette().color(QPalette::Base));
    {
        QPainter p(&picture);
        rv::PaintOptions options;
        options.paintControls = true;
        // Controls are painted into the picture, and the selection highlight is left out.
        options.paintSelection = false;
        nested->layout().paint(p, QRect(QPoint(0, 0), nested->size()), options);
    }
    return picture.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
