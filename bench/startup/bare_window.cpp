// The reference of the start-up benchmark: a bare Qt Widgets program showing one window,
// reporting its first exposure, once painted, the way Corvello.exe does under
// CORVELLO_REPORT_SHOWN=1.
#include <QApplication>
#include <QWidget>
#include <QWindow>

#include <cstdio>

namespace {

class FirstShownReport : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && watched->isWindowType()
            && static_cast<QWindow *>(watched)->isExposed()) {
            // Once the exposure has been handled, which paints the window.
            QMetaObject::invokeMethod(
                this,
                [] {
                    std::fputs("shown\n", stdout);
                    std::fflush(stdout);
                },
                Qt::QueuedConnection);
            QCoreApplication::instance()->removeEventFilter(this);
        }
        return false;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    FirstShownReport report;
    app.installEventFilter(&report);
    QWidget window;
    window.resize(1024, 768);
    window.show();
    return app.exec();
}
