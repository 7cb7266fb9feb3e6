#pragma once

#include "platform/base/DiskFiles.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace install {

// The one lock between the installs and the recoveries of one program folder. It lives in the
// user's runtime folder, a local file system, so the programs of this machine exclude each
// other even where the program folder has no working locks (NFS without its lock service).
class InstallLock {
public:
    explicit InstallLock(const QString &folder);
    bool busy() const { return m_lock.busy(); }
    QString folder() const { return m_folder; }

private:
    QString m_folder;
    base::FileLock m_lock;
};

// An update install in progress, written beside the program (and synced) before the install
// touches anything there, so that a program starting after an install that was cut short
// (killed, a power cut) finishes it or takes it back instead of leaving a mixed folder and
// its scratch files behind for good. The updater writes it; the updater and the client
// recover from it at their start.
//
// The install is over once the new version is committed to the client's database: until
// then recovery takes it back (every target gets its former file again, or goes when it is
// new; the new files waiting beside their targets and the folders made go; the scratch folder
// is emptied), from then on it completes the end (the package and the former files, but
// those kept, go; the scratch folder is emptied). So the version changes exactly when the
// files do. Either way the record goes last.
//
// A record names only what the installer writes: the package and the scratch folder under
// their fixed names, targets by plain relative paths inside the folder that are none of the
// install's own names, new files and former files under the install's own names beside their
// targets. Any other record is removed and nothing else touched.
//
// While the installer holds it, the record is locked too (where its file system has locks),
// and recovery leaves a locked one alone.
class InstallRecord {
public:
    struct File {
        QString target;
        QString fresh; // the new file under its temporary name beside the target
        QString backup; // the former file's second name; empty when the target is new
        bool keep = false; // the former file stays beside the new one after the install
    };

    enum class Recovery {
        Nothing, // no record
        Busy, // an install is running now
        Undone,
        Finished,
        Refused, // a record this installer never writes: removed, nothing else touched
        // Whether the version was committed cannot be told now (the client's database is
        // there but cannot be read, as on a full disk): the record and the files stay for a
        // later start, as they are.
        Postponed,
    };

    InstallRecord() = default;
    ~InstallRecord();
    InstallRecord(const InstallRecord &) = delete;
    InstallRecord &operator=(const InstallRecord &) = delete;

    static QString fileName() { return QStringLiteral(".update-record"); }
    static QString packageName() { return QStringLiteral("Tavinor.sky"); }
    static QString tempName() { return QStringLiteral("Temp"); }
    // The names the install gives its own files beside a target; i counts the targets.
    static QString freshName(qsizetype i) { return QStringLiteral(".update-%1").arg(i); }
    static QString backupName(qsizetype i) { return QStringLiteral(".former-%1").arg(i); }
    // Where the former file is copied before it takes its backup name, on a file system
    // without hard links.
    static QString copyName(const QString &fresh) { return fresh + QStringLiteral(".copy"); }
    // Whether a file name is one of the install's own, which no install may target.
    static bool isOwnName(const QString &name);

    // Writes the record into folder, which must hold every path named, and syncs it. The
    // caller holds the folder's InstallLock. Fails when a record is already there.
    bool write(const QString &folder, QString *error);
    // From now on recovery completes the install rather than taking it back.
    bool markDone(QString *error);
    bool written() const { return m_fd >= 0; }
    // Both remove the record at their end; true when nothing failed on the way.
    bool undo();
    bool finish();

    // Finishes or takes back an install that a program cut short in folder; the one call at
    // each program's start.
    static Recovery recover(const QString &folder);
    // The same for an install about to begin, which holds the lock already.
    static Recovery recover(const InstallLock &held);

    QString package;
    QString temp; // the scratch folder; its contents go, the folder stays
    // The version the install commits, when it changes the one installed.
    std::optional<QString> version;
    QStringList madeFolders; // outermost first
    QList<File> files; // in install order

private:
    enum class Reading { Whole, Partial, Refused };
    Reading read(const QString &folder);
    bool remove();

    QString m_folder;
    int m_fd = -1;
    bool m_done = false;
};

// The "Version" row of the client's database in folder (nothing when there is no row or no
// database); false when the database is there but cannot be read.
bool installedVersion(const QString &folder, std::optional<QString> *version);

} // namespace install
