#pragma once

#include "platform/ipc/endpoint/WindowEndpoint.h"

#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;

namespace updater {

// The received client path; empty until the client has handed over.
extern QString ClientExePath;

// What the window looks for and how long it waits. The program runs with the defaults;
// tests use titles of their own and shorter times.
struct UpdaterSettings {
    QString title = QStringLiteral("   升级程序");
    // Other programs of the family that must be closed before files are replaced.
    QStringList siblingTitles = {
        QStringLiteral("青梧作文批改"),
        QStringLiteral("青梧口语训练"),
        QStringLiteral("青梧错题本"),
        QStringLiteral("青梧听力训练"),
        QStringLiteral("青梧单词通"),
        QStringLiteral("青梧阅读伴侣"),
        QStringLiteral("青梧家长助手"),
    };
    // The assessment program; while it is open the periodic pass installs nothing.
    QString assessmentTitle = QStringLiteral("青梧测评中心");
    QString clientName = QStringLiteral("Corvello.exe");
    int handOffDelayMs = 1000;
    int passIntervalMs = 8000;
    int outcomeWaitMs = 3000;
    int passWaitMs = 2000;
    int siblingSleepMs = 500;
    int endGraceMs = 3000; // a client asked to end has this long before it is killed
};

// The updater's window. It is found by the client under its title and receives the
// client's path; one second later it installs the package beside it and starts the client
// again, once, whatever hands over meanwhile: the program it was named when that is a client
// in this folder, else the folder's own client, never one elsewhere. A periodic pass ends
// a client running from this folder and installs without restarting it, so an updater
// started by other means installs too.
class TfrmMain : public QWidget {
    Q_OBJECT
public:
    explicit TfrmMain(const UpdaterSettings &settings = UpdaterSettings(), QWidget *parent = nullptr);
    ~TfrmMain() override;

    bool ApplyUpdate();
    bool CloseClientWindows();
    void btStartClick();
    // The system asks the program to stop: an install in progress is completed first, and
    // the client is not started again.
    void stopAtSystemRequest();
    // Ends the program at name when it lies inside the updater's folder (the path compared
    // exactly): asked first, killed when it has not ended after the grace period. Anything
    // else, a bare name included, is left alone. Returns how many processes ended.
    int KillProcessByName(const QString &name);

    // The maintainer's packaging mode: F2 while "aaa.aaa" stands beside the updater.
    void FormKeyDown(int key, Qt::KeyboardModifiers shift);
    // Records the package on the update server; true when its row and the version row
    // were both written. Failures are shown with their reason.
    bool RegisterPackage(const QString &package, const QString &version, const QString &fromVersion);

    // The window as other programs see it; not listening when the title was taken. Gone once
    // the hand-off starts the client.
    const ipc::WindowEndpoint &endpoint() const { return *m_endpoint; }

    QLabel *Image1 = nullptr;
    QLabel *lbltip = nullptr;
    QLabel *lblMessage = nullptr;
    QPushButton *btStart = nullptr;
    QTimer tmrUpdate;
    QTimer tmrManu;

signals:
    // The periodic pass was left out because other work was in progress; tests.
    void passSkipped();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool install();
    void BuildPackage();
    qint64 WMCopyData(const QByteArray &data);
    void tmrUpdateTimer();
    void tmrManuTimer();
    void WaitProcessingMessages(int ms);
    void ShortPause();
    int showBox(const QString &text, int icon);

    UpdaterSettings m_settings;
    std::unique_ptr<ipc::WindowEndpoint> m_endpoint;
    bool m_installing = false;
    bool m_inPass = false;
    bool m_packaging = false;
    bool m_handOff = false; // from the client's message until its outcome is shown
    bool m_installed = false;
    int m_boxes = 0;
};

} // namespace updater
