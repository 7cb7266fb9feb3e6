/*
 * Keeps a movie path and a play flag without playing anything, and paints a dark box with a play
 * or stop mark and the movie's file name. setMovie counts every load and starts playing for a
 * non-empty path; play only takes effect while a path is set. Gaining focus calls the enter
 * handler.
 */
#include "platform/richcontrols/FlashControl.h"

#include <QFileInfo>
#include <QPainter>

namespace rc {

FlashControl::FlashControl(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

void FlashControl::setMovie(const QString &path)
{
    m_movie = path;
    // Counted even when the same path is set again, so a reload is visible through loadCount.
    ++m_loads;
    m_playing = !path.isEmpty();
    update();
}

void FlashControl::play()
{
    m_playing = !m_movie.isEmpty();
    update();
}

void FlashControl::stopPlay()
{
    m_playing = false;
    update();
}

void FlashControl::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(40, 40, 40));
    p.setPen(QColor(200, 200, 200));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    QString name = m_movie;
    // Backslashes become slashes so QFileInfo can split off the file name of a Windows-style path
    // on any platform.
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString label = QFileInfo(name).fileName();
    p.drawText(rect().adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWordWrap,
        (m_playing ? QStringLiteral("▶ ") : QStringLiteral("■ ")) + label);
}

void FlashControl::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    invokeHandler(m_onEnter, this);
}

} // namespace rc
