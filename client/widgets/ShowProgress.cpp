/*
 * Shows a fixed-size, frameless, always-on-top window with a caption and a progress bar, centred
 * on the owner's window or else the primary screen. Construction sets a wait cursor and starts a
 * 100 ms timer that adds 10 to the bar, raises the window and processes events. Destruction stops
 * the timer, fills the bar and restores the cursor, so the two must pair.
 */
#include "client/widgets/ShowProgress.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

TfrmShowProgress::TfrmShowProgress(QWidget *owner)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmShowProgress"));
    setFixedSize(291, 56);
    Panel1 = new QFrame(this);
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Plain);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Panel1);
    Label1 = new QLabel(QStringLiteral("正在上传测试数据... ..."), Panel1);
    QFont f(QStringLiteral("微软雅黑"));
    f.setPixelSize(12);
    Label1->setFont(f);
    Label1->setAlignment(Qt::AlignCenter);
    RzProgressStatus1 = new QProgressBar(Panel1);
    RzProgressStatus1->setRange(0, 100);
    RzProgressStatus1->setValue(0);
    RzProgressStatus1->setTextVisible(true);
    auto *inner = new QVBoxLayout(Panel1);
    inner->setContentsMargins(1, 1, 1, 1);
    inner->setSpacing(0);
    inner->addWidget(Label1);
    inner->addWidget(RzProgressStatus1, 1);

    const QWidget *centreOn = owner ? owner->window() : nullptr;
    QRect area = centreOn ? centreOn->frameGeometry() : QRect();
    // No owner, or an owner window with empty geometry, falls back to the primary screen.
    if (area.isEmpty()) {
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            area = screen->availableGeometry();
    }
    // For example, on a 1920 x 1080 screen the centre is (959, 539), the window's centre is (145,
    // 27), and the top-left lands at (814, 512).
    move(area.center() - rect().center());

    QApplication::setOverrideCursor(Qt::WaitCursor);
    Timer1.setInterval(100);
    connect(&Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    Timer1.start();
}

TfrmShowProgress::~TfrmShowProgress()
{
    Timer1.stop();
    RzProgressStatus1->setValue(100);
    QApplication::restoreOverrideCursor();
}

void TfrmShowProgress::Timer1Timer()
{
    // Capped at 100, so after ten ticks the bar stays full.
    RzProgressStatus1->setValue(qMin(100, RzProgressStatus1->value() + 10));
    raise();
    QCoreApplication::processEvents();
}
