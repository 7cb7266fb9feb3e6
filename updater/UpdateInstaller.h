#pragma once

#include "platform/install/InstallRecord.h"
#include "updater/UpdateManifest.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace updater {

// Installs the update package "Tavinor.sky" of a program folder, all or nothing.
//
// The package is unpacked into an emptied "Temp" and its whole manifest is checked before
// any file of the program folder is touched: every name is one file name present in the
// package, every path is relative and stays inside the folder, and no target is listed
// twice, and none is one of the install's own names. The install is then recorded beside the
// program (install::InstallRecord) and every listed file written and synced under a
// temporary name beside its target. Only then are the targets replaced, each by one rename,
// its former file kept under a second name first, so that no target is ever missing; the
// version goes into SysParams in one transaction that is on disk before the package is
// deleted, and its commit ends the install. When anything fails, every target is put back
// as it was, folders made for the install are removed, "Temp" is emptied and the version
// stays unchanged. An install that was cut short is finished or taken back from its record
// by the next start of the updater or the client.
//
// A package that is refused (not an archive, no manifest, a manifest that was refused) is
// kept aside as "Tavinor.sky.bad": it would fail the same way every time, so it is never
// handed over again. One whose install failed for a cause outside it (Temp, a target or the
// database could not be written) is kept as "Tavinor.sky.retry"; the client puts it back at
// its next start to be handed over at the one after. So the restart that follows the
// failure does not hand it over again, and a cause that lasts costs one try per start
// instead of a loop of restarts.
class UpdateInstaller {
public:
    enum class Result {
        Installed,
        NoPackage, // no "Tavinor.sky"
        Incomplete, // not an archive, no manifest, or a manifest that was refused
        Failed, // the install failed and was undone
        DiskFailed, // the disk failed it (full, or a read or write error); undone, error() says why
    };

    explicit UpdateInstaller(const QString &folder);

    // Receives the step texts as the install goes ("" clears); the window shows them and
    // lets its events run.
    void setStepHandler(std::function<void(const QString &)> handler) { m_step = std::move(handler); }
    // Called right after each target was replaced, with its file name.
    void setPlacedHandler(std::function<void(const QString &)> handler) { m_placed = std::move(handler); }

    // The package, found without regard to case; empty when there is none.
    QString packagePath() const;

    Result install();

    QString error() const { return m_error; }
    QString version() const { return m_manifest.version; }

    static QString keptAsideName() { return install::refusedPackageName(); }
    static QString retryName() { return install::retryPackageName(); }

private:
    struct Target {
        QString source; // the extracted file in Temp
        QString folder; // destination folder, possibly still to be made
        QString fileName; // the name in that folder (an existing file's own spelling)
        bool isUpdater = false;
    };

    bool unpack();
    bool checkManifest();
    bool prepare();
    bool placeFiles();
    bool stampVersion();
    bool finish();
    void keepPackageAside();
    void emptyTemp();
    void step(const QString &text);
    bool fail(const QString &error);
    bool failForNow(const QString &error); // a cause outside the package
    bool failOnDisk(const QString &error); // the disk's; the error holds the system's reason

    QString m_folder;
    QString m_temp;
    QString m_package;
    UpdateManifest m_manifest;
    QList<Target> m_targets;
    install::InstallRecord m_record;
    QString m_error;
    bool m_passing = false; // the failure's cause lies outside the package
    bool m_diskFailed = false;
    bool m_versionNotOnDisk = false;
    std::function<void(const QString &)> m_step;
    std::function<void(const QString &)> m_placed;
};

} // namespace updater
