#pragma once

#include "client/widgets/ClickLabel.h"

#include <QImage>

// A picture that reports clicks and the mouse entering and leaving it.
class ClickImage : public ClickLabel {
    Q_OBJECT
public:
    explicit ClickImage(QWidget *parent = nullptr);
    // Shows the picture at its own size (auto-size).
    void setPicture(const QImage &picture);
    QImage picture() const { return m_picture; }

private:
    QImage m_picture;
};
