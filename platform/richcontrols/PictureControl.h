#pragma once

// A picture placed in a page as a control: the sound icons. It shows its picture at its own
// size from the top-left corner and keeps a help keyword (the sound file it plays).

#include "platform/richcontrols/Control.h"

#include <QPixmap>
#include <QWidget>

namespace rc {

class PictureControl : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString helpKeyword READ helpKeyword WRITE setHelpKeyword)
public:
    explicit PictureControl(QWidget *parent = nullptr);

    QPixmap picture() const { return m_picture; }
    void setPicture(const QPixmap &picture);

    QString helpKeyword() const { return m_helpKeyword; }
    void setHelpKeyword(const QString &keyword) { m_helpKeyword = keyword; }

    int tag() const { return tagOf(this); }
    void setTag(int tag) { setTagOf(this, tag); }

    void setClickHandler(ClickHandler handler) { m_onClick = std::move(handler); }
    const ClickHandler &clickHandler() const { return m_onClick; }

    // Takes the template's picture, size and click handler (the page's hidden speaker).
    void copyFrom(const PictureControl &source);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPixmap m_picture;
    QString m_helpKeyword;
    ClickHandler m_onClick;
};

} // namespace rc
