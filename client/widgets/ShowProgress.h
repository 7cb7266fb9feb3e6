#pragma once

#include <QTimer>
#include <QWidget>

class QFrame;
class QLabel;
class QProgressBar;

// A small busy window shown while results are uploaded on the GUI thread: it moves on each
// time the upload lets events through, and stops at 100 %.
class TfrmShowProgress : public QWidget {
    Q_OBJECT
public:
    // Centred on the owner's window, or on the screen without one.
    explicit TfrmShowProgress(QWidget *owner = nullptr);
    ~TfrmShowProgress() override;

    QFrame *Panel1 = nullptr;
    QLabel *Label1 = nullptr;
    QProgressBar *RzProgressStatus1 = nullptr;
    QTimer Timer1;

private:
    void Timer1Timer();
};
