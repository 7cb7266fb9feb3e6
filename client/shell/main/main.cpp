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

#include <QApplication>

int main(int argc, char **argv)
{
    // The web pages' engine is loaded later, as a module; it needs this set before the
    // application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    winui::installFontSubstitutes();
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
