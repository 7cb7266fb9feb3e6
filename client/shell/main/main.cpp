#include "client/data/DM.h"
#include "client/papers/GatherTestResult.h"
#include "client/papers/PreviewBaseFrm.h"
#include "client/shell/ConsoleMessageBox.h"
#include "client/shell/CycleFlow.h"
#include "client/shell/Entry.h"
#include "client/shell/MainFormSeams.h"
#include "client/shell/MaterialFlow.h"
#include "client/shell/ReviewFlow.h"
#include "client/shell/SignInFlow.h"
#include "client/update/UpdateObj.h"
#include "client/widgets/ShowProgress.h"
#include "platform/win/Application.h"
#include "platform/winui/Fonts.h"
#include "platform/winui/QtMessageBox.h"
#include "platform/winui/Translations.h"

#include <QApplication>
#include <QSet>
#include <QWindow>

#include <cstdio>
#include <thread>

#include <fontconfig/fontconfig.h>
#include <malloc.h>

namespace {

// With CORVELLO_REPORT_SHOWN=1 the program writes "shown" to its standard output when its
// first window is exposed and painted (the start-up benchmark's finishing line), and "shown
// <class> <window id>" when a window of a class not seen before is, so the benchmark knows
// which window is up and where to send its keys. The line goes out once the exposure has been
// handled, which paints the window.
class FirstShownReport : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && watched->isWindowType()
            && static_cast<QWindow *>(watched)->isExposed()) {
            QByteArray name;
            for (const QWidget *w : QApplication::topLevelWidgets()) {
                if (w->windowHandle() == watched)
                    name = w->metaObject()->className();
            }
            const bool first = m_seen.isEmpty();
            if (m_seen.contains(name))
                return false;
            m_seen.insert(name);
            const auto id = static_cast<unsigned long long>(static_cast<QWindow *>(watched)->winId());
            QMetaObject::invokeMethod(
                this,
                [first, name, id] {
                    if (first)
                        std::fputs("shown\n", stdout);
                    std::fprintf(stdout, "shown %s %llu\n", name.constData(), id);
                    std::fflush(stdout);
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QSet<QByteArray> m_seen;
};

} // namespace

int main(int argc, char **argv)
{
    // First of all: a session end, a shutdown or the updater asking the program to stop
    // ends it in order from the first moment (answered once the application exists).
    win::installStopSignals();
    // Decoded pictures are large and short-lived. With a fixed threshold they are always
    // mapped apart and given back when freed; glibc would otherwise raise the threshold after
    // the first one and keep the later ones' pages in the heap for the life of the process.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    // Fontconfig reads its configuration and font caches on first use, which the first
    // window's text waits for; they are read while the application is built.
    std::thread fonts([] { FcInit(); });
    QApplication app(argc, argv);
    fonts.join();
    FirstShownReport shownReport;
    if (qEnvironmentVariable("CORVELLO_REPORT_SHOWN") == QLatin1String("1"))
        app.installEventFilter(&shownReport);
    winui::installFontSubstitutes();
    winui::installQtTranslations();
    winui::QtMessageBox boxes;
    ConsoleMessageBox consoleBoxes;
    if (ConsoleMessageBox::requested())
        win::setMessageBoxBackend(&consoleBoxes);
    else
        win::setMessageBoxBackend(&boxes);
    installSignInFlow();
    installCycleFlow();
    mainFormSeams().startupUpdate = [] { TUpdateObj().execute(); };
    installMaterialFlow();
    InstallGatherTestResult();
    installReviewFlow();
    // Shown by a paper window while it uploads its results at closing.
    paperWindowSeams().createShowProgress = [](QWidget *owner) { return std::make_unique<TfrmShowProgress>(owner); };
    const int rc = RunProgram();
    win::setMessageBoxBackend(nullptr);
    return rc;
}
