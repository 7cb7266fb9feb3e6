#include "platform/win/Application.h"
#include "platform/win/MessageBox.h"
#include "platform/winui/Fonts.h"
#include "platform/winui/QtMessageBox.h"
#include "platform/winui/Translations.h"
#include "updater/MainForm.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <cstdio>
#include <unistd.h>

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

// Tests stop the install right after a file was replaced, to end the program there:
// CORVELLO_UPDATER_PAUSE="<file name>=<report file>". The program writes its process id
// into the report file and waits until it is asked to stop, or the report file is removed.
std::function<void(const QString &)> pauseFromEnvironment()
{
    const QString spec = qEnvironmentVariable("CORVELLO_UPDATER_PAUSE");
    const qsizetype eq = spec.indexOf('=');
    if (eq <= 0)
        return {};
    return [name = spec.left(eq), report = spec.mid(eq + 1)](const QString &placed) {
        if (placed.compare(name, Qt::CaseInsensitive) != 0)
            return;
        QFile out(report + QStringLiteral(".new"));
        if (!out.open(QIODevice::WriteOnly) || out.write(QByteArray::number(qint64(::getpid()))) < 0)
            return;
        out.close();
        QFile::rename(out.fileName(), report);
        const QDeadlineTimer deadline(120000);
        while (!win::stopRequested() && QFile::exists(report) && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(10);
        }
    };
}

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
        updater::UpdaterSettings settings;
        settings.afterPlaced = pauseFromEnvironment();
        updater::TfrmMain form(settings);
        win::watchStopSignals([&form] { form.stopAtSystemRequest(); });
        form.show();
        rc = app.exec();
    }
    win::setMessageBoxBackend(nullptr);
    return rc;
}
