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
#include "platform/winui/Fonts.h"
#include "platform/winui/QtMessageBox.h"
#include "platform/winui/Translations.h"

#include <QApplication>
#include <QWindow>

#include <cstdio>

namespace {

// With CORVELLO_REPORT_SHOWN=1 the program writes "shown" to its standard output when its
// first window is exposed: the start-up benchmark's finishing line.
class FirstShownReport : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && watched->isWindowType()
            && static_cast<QWindow *>(watched)->isExposed()) {
            std::fputs("shown\n", stdout);
            std::fflush(stdout);
            QCoreApplication::instance()->removeEventFilter(this);
        }
        return false;
    }
};

} // namespace

int main(int argc, char **argv)
{
    // The web pages' engine is loaded later, as a module; it needs this set before the
    // application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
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
