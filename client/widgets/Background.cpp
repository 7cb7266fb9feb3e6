#include "client/widgets/Background.h"

#include <QGuiApplication>
#include <QPalette>
#include <QScreen>

#include <xcb/xcb.h>

TfrmBackground::TfrmBackground(QWidget *owner) : QWidget(owner, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmBackground"));
    setWindowOpacity(kAlpha / 255.0);
    if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        m_x11 = x11->connection();
    if (m_x11) {
        // Nothing is painted into the window, so it needs no backing store.
        setAttribute(Qt::WA_PaintOnScreen);
        setAttribute(Qt::WA_NoSystemBackground);
        return;
    }
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
}

QPaintEngine *TfrmBackground::paintEngine() const
{
    return m_x11 ? nullptr : QWidget::paintEngine();
}

void TfrmBackground::paintEvent(QPaintEvent *event)
{
    if (!m_x11)
        QWidget::paintEvent(event);
}

void TfrmBackground::showBehindModal()
{
    QScreen *s = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (s)
        setGeometry(s->geometry());
    if (m_x11) {
        auto *c = static_cast<xcb_connection_t *>(m_x11);
        const auto window = static_cast<xcb_window_t>(winId());
        const uint32_t black = 0;
        xcb_change_window_attributes(c, window, XCB_CW_BACK_PIXEL, &black);
        xcb_clear_area(c, 0, window, 0, 0, 0, 0);
        xcb_flush(c);
    }
    showFullScreen(); // a window shown again comes up on top
}

BackgroundScope::BackgroundScope(TfrmBackground *background) : m_background(background)
{
    if (m_background)
        m_background->showBehindModal();
}

BackgroundScope::~BackgroundScope()
{
    if (m_background)
        m_background->hide();
}
