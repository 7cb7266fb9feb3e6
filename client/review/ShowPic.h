#pragma once

#include <QDialog>

class ClickLabel;
class QLabel;

// Shows one picture in a window fitted to the picture's aspect ratio.
class TfrmShowPic : public QDialog {
    Q_OBJECT
public:
    explicit TfrmShowPic(QWidget *owner = nullptr);

    void FormShow();
    void Label1Click() { close(); }

    // The window size for a picture: form is the window's size, panel the height of the
    // bottom band. A picture without size keeps the window as it is.
    static QSize fitWindow(QSize form, int panel, QSize picture);
    // Room for the close label with a margin of a band's height on either side, and a
    // picture space at least as high as the band.
    QSize smallestWindow() const;

    QString FPicName;
    QLabel *Image1;
    QWidget *Panel1;
    ClickLabel *Label1;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QSize m_pictureSize; // as fitted; invalid: the whole space above the band
};
