#pragma once

// The choice and true/false buttons of the pages: a flat tool button that shows one picture
// of an image list. Its state is the picture's index (choice: 0 off, 1 on; true/false:
// 0 unset, 1 right, 2 wrong).

#include "platform/richcontrols/Control.h"
#include "platform/richcontrols/ImageList.h"

#include <QAbstractButton>

namespace rc {

class ImageButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(int imageIndex READ imageIndex WRITE setImageIndex)
    Q_PROPERTY(QString hint READ hint WRITE setHint)
    Q_PROPERTY(bool showHint READ showHint WRITE setShowHint)
public:
    explicit ImageButton(QWidget *parent = nullptr);
    ~ImageButton() override;

    void setImages(const ImageList &images);
    const ImageList &images() const { return m_images; }
    int imageIndex() const { return m_index; }
    void setImageIndex(int index);

    // Filled with `color` unless transparent (the default).
    void setTransparent(bool on);
    bool isTransparent() const { return m_transparent; }
    void setColor(const QColor &color);
    QColor color() const { return m_color; }

    // The balloon hint shown on hover while showHint is on.
    QString hint() const { return m_hint; }
    void setHint(const QString &hint) { m_hint = hint; }
    bool showHint() const { return m_showHint; }
    void setShowHint(bool on);

    int tag() const { return tagOf(this); }
    void setTag(int tag) { setTagOf(this, tag); }
    int group() const { return groupOf(this); }
    void setGroup(int group) { setGroupOf(this, group); }

    // A choice button is on while it shows picture 1.
    bool isOn() const { return m_index == 1; }
    void setOn(bool on) { setImageIndex(on ? 1 : 0); }

    // Called on every click; an empty handler makes the button inert (a locked page).
    void setClickHandler(ClickHandler handler) { m_onClick = std::move(handler); }
    bool hasClickHandler() const { return bool(m_onClick); }

    // Moves to the next picture, wrapping after `states` pictures; the hint becomes the new
    // index in decimal and is no longer shown. Choice buttons step with 2, true/false with 3.
    void stepImage(int states);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    ImageList m_images;
    int m_index = 0;
    bool m_transparent = true;
    QColor m_color;
    QString m_hint;
    bool m_showHint = false;
    ClickHandler m_onClick;
};

// States of a true/false button by picture index: "未选", "对", "错"; empty outside 0..2.
QString judgeStateText(int index);
// Picture index of a stored state text: 1 "对", 2 "错", 0 for anything else.
int judgeIndexOfText(const QString &text);

} // namespace rc
