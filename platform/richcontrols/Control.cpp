/*
 * Keeps a tag, option group and answer on any widget as dynamic Qt properties, so controls of
 * unrelated classes carry them alike; a null widget reads as 0 or a null string and writes to it
 * are dropped. Also runs click handlers without letting exceptions escape, converts stored BGR
 * colour integers to and from QColor, and builds fonts sized in pixels.
 */
#include "platform/richcontrols/Control.h"

#include <QDebug>
#include <QFont>
#include <QVariant>

#include <exception>

namespace rc {

namespace {
constexpr const char *TagProperty = "rcTag";
constexpr const char *GroupProperty = "rcGroup";
constexpr const char *AnswerProperty = "rcAnswer";
} // namespace

int tagOf(const QWidget *widget)
{
    // An unset property converts to 0, which gives the documented default.
    return widget ? widget->property(TagProperty).toInt() : 0;
}

void setTagOf(QWidget *widget, int tag)
{
    if (widget)
        widget->setProperty(TagProperty, tag);
}

int groupOf(const QWidget *widget)
{
    return widget ? widget->property(GroupProperty).toInt() : 0;
}

void setGroupOf(QWidget *widget, int group)
{
    if (widget)
        widget->setProperty(GroupProperty, group);
}

QString answerOf(const QWidget *widget)
{
    return widget ? widget->property(AnswerProperty).toString() : QString();
}

void setAnswerOf(QWidget *widget, const QString &answer)
{
    if (widget)
        widget->setProperty(AnswerProperty, answer);
}

void invokeHandler(const ClickHandler &handler, QWidget *sender)
{
    if (!handler)
        return;
    // Both catch clauses log and swallow, so an exception never unwinds through Qt's event
    // dispatch.
    try {
        handler(sender);
    } catch (const std::exception &e) {
        qWarning("page control handler failed: %s", e.what());
    } catch (...) {
        qWarning("page control handler failed");
    }
}

QColor colorFromBgr(quint32 value)
{
    // Red is taken from the low byte: 0x00332211 gives red 0x11, green 0x22, blue 0x33; the top
    // byte is ignored.
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

quint32 colorToBgr(const QColor &color)
{
    return quint32(color.red()) | (quint32(color.green()) << 8) | (quint32(color.blue()) << 16);
}

QFont pageFont(const QString &family, int points, bool bold, bool underline)
{
    QFont font(family);
    // Adding 36 (half of 72) rounds to the nearest pixel: 16 points gives (1536 + 36) / 72 = 21.
    // qMax keeps at least 1 pixel for zero or negative sizes.
    font.setPixelSize(qMax(1, (points * 96 + 36) / 72));
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}

} // namespace rc
