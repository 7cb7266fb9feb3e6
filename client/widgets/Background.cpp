#include "client/widgets/Background.h"

#include <QGuiApplication>
#include <QPalette>
#include <QScreen>

TfrmBackground::TfrmBackground(QWidget *owner) : QWidget(owner, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmBackground"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setWindowOpacity(kAlpha / 255.0);
}

void TfrmBackground::showBehindModal()
{
    QScreen *s = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (s)
        setGeometry(s->geometry());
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
