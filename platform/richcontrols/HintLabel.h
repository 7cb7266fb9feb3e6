/*
 * The hover balloon starts off, so a label shows nothing on hover until showHint is turned on, and
 * turning it off also hides a balloon showing for it. The tag is stored through the shared
 * property helpers, so generic code reads it without knowing this class. The click handler is
 * optional and called through invokeHandler.
 */
#pragma once

// An underlined label in a page whose hint text pops up as a balloon on hover.

#include "platform/richcontrols/Control.h"

#include <QLabel>

namespace rc {

class HintLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QString hint READ hint WRITE setHint)
    Q_PROPERTY(bool showHint READ showHint WRITE setShowHint)
public:
    explicit HintLabel(QWidget *parent = nullptr);
    ~HintLabel() override;

    QString hint() const { return m_hint; }
    void setHint(const QString &hint) { m_hint = hint; }
    bool showHint() const { return m_showHint; }
    void setShowHint(bool on);

    int tag() const { return tagOf(this); }
    void setTag(int tag) { setTagOf(this, tag); }

    // An empty handler leaves clicks without effect; hasClickHandler tells whether one is set.
    void setClickHandler(ClickHandler handler) { m_onClick = std::move(handler); }
    bool hasClickHandler() const { return bool(m_onClick); }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString m_hint;
    bool m_showHint = false;
    ClickHandler m_onClick;
};

} // namespace rc
