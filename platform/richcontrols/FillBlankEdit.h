#pragma once

// The fill-in box of a page: a borderless one-line edit drawn as an underline (a lowered
// bevel along its bottom edge only). It holds only what XML can carry (keepXmlText).

#include "platform/richcontrols/Control.h"

#include <QLineEdit>

namespace rc {

class FillBlankEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit FillBlankEdit(QWidget *parent = nullptr);

    int tag() const { return tagOf(this); }
    void setTag(int tag) { setTagOf(this, tag); }

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace rc
