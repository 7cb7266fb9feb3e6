/*
 * Builds a frameless dialog the size of the primary screen. A fixed band at the top holds a title
 * label, a close cross and an icon, and a page area below it receives the embedded browser. The
 * browser is created only through navigate, which calls ensureBrowser. A failed creation leaves a
 * centred message in the page area and sends a report, and the next navigate tries again.
 */
#include "client/browse/WebPageForm.h"

#include "client/widgets/ClickLabel.h"
#include "client/widgets/FormLook.h"
#include "platform/webview/WebView.h"
#include "platform/win/ExceptionHook.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// The height of the band and also the side of the square close button, so the cross area fills the
// band from top to bottom.
constexpr int kBandHeight = 50;

} // namespace

WebPageForm::WebPageForm(QWidget *owner, const QString &icon) : QDialog(owner)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("学习记录"));
    setFont(look::font(QStringLiteral("黑体"), 16));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, look::tcolor(look::kFormColour));
    setPalette(pal);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_bandPanel = look::colourPanel(this, look::tcolor(look::kBandColour));
    m_bandPanel->setFixedHeight(kBandHeight);
    auto *bandLayout = new QHBoxLayout(m_bandPanel);
    bandLayout->setContentsMargins(0, 0, 0, 0);
    bandLayout->setSpacing(0);
    m_band = new QLabel(m_bandPanel);
    m_band->setFont(look::font(QStringLiteral("微软雅黑"), 19));
    m_band->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    look::setTextColour(m_band, Qt::white);
    bandLayout->addWidget(m_band, 1);
    imgClose = new ClickLabel(QString(), m_bandPanel);
    imgClose->setFixedSize(kBandHeight, kBandHeight);
    imgClose->setAlignment(Qt::AlignCenter);
    imgClose->setPixmap(look::closeCross(QSize(30, 30), QRect(QPoint(8, 8), QPoint(22, 22))));
    imgClose->setCursor(Qt::PointingHandCursor);
    bandLayout->addWidget(imgClose);
    // Image1 is not in the band's layout: it is placed at a fixed spot over the band, and raise
    // puts it above the title label that the layout manages.
    Image1 = new QLabel(m_bandPanel);
    Image1->setGeometry(10, 5, 40, 40);
    Image1->setScaledContents(true);
    look::showFormPicture(Image1, icon, false);
    Image1->raise();
    connect(imgClose, &ClickLabel::clicked, this, [this] { win::guardEvent(this, [this] { imgCloseClick(); }); });
    layout->addWidget(m_bandPanel);

    m_pageArea = new QWidget(this);
    auto *pageLayout = new QVBoxLayout(m_pageArea);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pageArea, 1);
    FormCreate();
}

// Defined here, where the web view header is included, so the unique_ptr's deleter sees the
// complete IWebView type.
WebPageForm::~WebPageForm() = default;

void WebPageForm::FormCreate()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        setGeometry(screen->geometry());
}

bool WebPageForm::ensureBrowser()
{
    // Once created, the browser is kept for the dialog's life, and later calls do no work.
    if (m_web)
        return true;
    QString error;
    m_web = web::createWebView(m_pageArea, &error);
    if (!m_web) {
        // The student sees why no page shows; the reason goes to the log as well.
        if (!m_error) {
            // The message label is created on the first failure only; later failures reuse it and
            // just set the text again.
            m_error = new QLabel(m_pageArea);
            m_error->setAlignment(Qt::AlignCenter);
            m_pageArea->layout()->addWidget(m_error);
        }
        m_error->setText(QStringLiteral("网页无法显示"));
        win::reportException(QString::fromLatin1(metaObject()->className()), error);
        return false;
    }
    m_pageArea->layout()->addWidget(m_web->widget());
    return true;
}

void WebPageForm::navigate(const QString &url)
{
    if (ensureBrowser())
        m_web->navigate(url);
}
