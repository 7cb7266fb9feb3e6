/*
 * Dims what lies behind a modal form in one of two ways: a separate frameless black window made
 * translucent through window opacity, or a hidden child that paints translucent black over its
 * owner. showBehindModal places and shows either one. BackgroundScope shows it for the length of a
 * scope and hides it when the scope ends.
 */
#include "client/widgets/Background.h"

#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QScreen>

TfrmBackground::TfrmBackground(QWidget *owner) : QWidget(owner, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmBackground"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    // kAlpha 200 gives a window opacity of 200/255, about 0.78.
    setWindowOpacity(kAlpha / 255.0);
}

TfrmBackground::TfrmBackground(OverOwner, QWidget *owner) : QWidget(owner), m_overOwner(true)
{
    setObjectName(QStringLiteral("frmBackground"));
    hide();
}

void TfrmBackground::showBehindModal()
{
    if (m_overOwner) {
        setGeometry(parentWidget()->rect());
        show();
        raise();
        return;
    }
    // Without an owner the primary screen is used; with no screen at all, the geometry stays as it
    // was.
    QScreen *s = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (s)
        setGeometry(s->geometry());
    showFullScreen(); // a window shown again comes up on top
}

void TfrmBackground::paintEvent(QPaintEvent *event)
{
    if (!m_overOwner) {
        QWidget::paintEvent(event);
        return;
    }
    QPainter(this).fillRect(event->rect(), QColor(0, 0, 0, kAlpha));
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
