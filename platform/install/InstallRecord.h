#pragma once

#include "platform/base/DiskFiles.h"
#include "platform/install/Package.h"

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
// targets. Any other record is removed and nothing else touched. One that cannot be read at
// all, or is not a plain file, is renamed out of the way and never followed.
//
// Each file the install makes (a new file, a former file's second name or its copy) has its
// device and inode added to the record as soon as it exists; a rename keeps them. Taking an
// install back removes or moves back only files that are provably these, so a record naming
// the user's own files (hand-made, or from an older installer that noted no identities)
// takes nothing away.
//
// While the installer holds it, the record is locked too (where its file system has locks),
// and recovery leaves a locked one alone.
class InstallRecord {
public:
    // A file the install made, as the file system knows it.
    struct Identity {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = -1; // of the new file once whole; -1 for a former file
    };

    struct File {
        QString target;
        QString fresh; // the new file under its temporary name beside the target
        QString backup; // the former file's second name; empty when the target is new
        bool keep = false; // the former file stays beside the new one after the install
        std::optional<Identity> placed; // the new file
        std::optional<Identity> former; // the former file's second name (or its copy)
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
        // A record that is no plain file or cannot be opened or read: renamed out of the way
        // (never followed), the report says why; nothing else touched.
        SetAside,
        // Such a record that could not be renamed either: no install can begin, the report
        // says why.
        Stuck,
    };

    InstallRecord() = default;
    ~InstallRecord();
    InstallRecord(const InstallRecord &) = delete;
    InstallRecord &operator=(const InstallRecord &) = delete;

    static QString fileName() { return QStringLiteral(".update-record"); }
    static QString tempName() { return QStringLiteral("Temp"); }
    // The names the install gives its own files beside a target; i counts the targets.
    static QString freshName(qsizetype i) { return QStringLiteral(".update-%1").arg(i); }
    static QString backupName(qsizetype i) { return QStringLiteral(".former-%1").arg(i); }
    // Where the former file is copied before it takes its backup name, on a file system
    // without hard links.
    static QString copyName(const QString &fresh) { return fresh + QStringLiteral(".copy"); }
    // The name a record that could not be acted on is set aside under; n counts the earlier
    // ones still there.
    static QString setAsideName(int n);
    // Whether a file name is one of the install's own, which no install may target. Matched
    // exactly, as the install writes them.
    static bool isOwnName(const QString &name);

    // Writes the record into folder, which must hold every path named, and syncs it. The
    // caller holds the folder's InstallLock. Fails when a record is already there.
    bool write(const QString &folder, QString *error);
    // Notes the identity of the file at files[i]'s new name, open as fd and to be size bytes
    // once whole, as soon as it was made.
    bool notePlaced(qsizetype i, int fd, qint64 size, QString *error);
    // Notes the identity of the former file's second name of files[i] (or the copy at path
    // that takes it), as soon as it was made; synced, for the target is replaced next.
    bool noteFormer(qsizetype i, const QString &path, QString *error);
    // Brings the record as it stands to the disk.
    bool sync(QString *error);
    // From now on recovery completes the install rather than taking it back.
    bool markDone(QString *error);
    bool written() const { return m_fd >= 0; }
    // Both remove the record at their end; true when nothing failed on the way.
    bool undo();
    bool finish();

    // Finishes or takes back an install that a program cut short in folder; the one call at
    // each program's start. A record set aside, or one that is stuck, is reported on standard
    // error and in *report.
    static Recovery recover(const QString &folder, QString *report = nullptr);
    // The same for an install about to begin, which holds the lock already.
    static Recovery recover(const InstallLock &held, QString *report = nullptr);

    QString package;
    QString temp; // the scratch folder; its contents go, the folder stays
    // The version the install commits, when it changes the one installed.
    std::optional<QString> version;
    QStringList madeFolders; // outermost first
    QList<File> files; // in install order
    // What the package unpacked into the scratch folder; the folder's other contents (the
    // client keeps files of its own there) stay.
    struct Unpacked {
        QString path;
        Identity identity;
    };
    QList<Unpacked> unpacked;
    // Notes everything in the scratch folder now as unpacked, before write().
    void noteUnpacked();

private:
    enum class Reading { Whole, Partial, Refused, Unreadable };
    Reading read(const QString &folder);
    bool remove();
    bool append(const QByteArray &line, QString *error);
    void emptyTemp();

    QString m_folder;
    int m_fd = -1;
    bool m_done = false;
};

} // namespace install
