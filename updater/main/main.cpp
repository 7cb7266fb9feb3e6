#include "platform/base/ProgramDir.h"
#include "platform/install/InstallRecord.h"
#include "platform/ipc/WindowMessages.h"
#include "platform/win/Application.h"
#include "platform/win/MessageBox.h"
#include "platform/winui/Fonts.h"
#include "platform/winui/QtMessageBox.h"
#include "platform/winui/Translations.h"
#include "updater/MainForm.h"

#include <QApplication>

#include <cstdio>

namespace {

// Tests that run the updater as a child read its boxes on stderr instead of seeing them.
class StderrMessageBox final : public win::IMessageBoxBackend {
public:
    int show(const win::MessageBoxRequest &request) override
    {
        const QByteArray line = (request.caption + QStringLiteral(": ") + request.text + '\n').toUtf8();
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
        return win::IdOk;
    }
};

} // namespace

int main(int argc, char **argv)
{
    // A session end, a shutdown or `kill` lets an install in progress complete first.
    win::installStopSignals();
    QApplication app(argc, argv);
    winui::installFontSubstitutes();
    winui::installQtTranslations();
    winui::QtMessageBox boxes;
    StderrMessageBox stderrBoxes;
    if (qEnvironmentVariable("CORVELLO_MESSAGEBOX_STDERR") == QLatin1String("1"))
        win::setMessageBoxBackend(&stderrBoxes);
    else
        win::setMessageBoxBackend(&boxes);
    int rc = 0;
    {
        updater::TfrmMain form;
        // Another updater has the window: it installs and starts the client, and a second one
        // would only end that client in its pass. This one leaves without a word.
        if (!form.endpoint().isListening() && ipc::findWindow(form.endpoint().title())) {
            win::setMessageBoxBackend(nullptr);
            return 0;
        }
        // An install cut short is finished or taken back first, even when no package waits.
        install::InstallRecord::recover(base::programDir());
        win::watchStopSignals([&form] { form.stopAtSystemRequest(); });
        form.show();
        rc = app.exec();
    }
    win::setMessageBoxBackend(nullptr);
    return rc;
}
