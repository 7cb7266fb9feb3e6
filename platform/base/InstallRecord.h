#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace base {

// An update install in progress, written beside the program (and synced) before the install
// touches anything there, so that a program starting after an install that was cut short
// (killed, a power cut) finishes it or takes it back instead of leaving a mixed folder and
// its scratch files behind for good. The updater writes it; the updater and the client
// recover from it at their start.
//
// Until the install is marked done, recovery takes it back: every target gets its former
// file again (or goes, when it is new), the new files waiting beside their targets and the
// folders made go, the scratch folder is emptied. Once marked done, recovery completes the
// end instead: the package and the former files (but those kept) go, the scratch folder is
// emptied. Either way the record goes last.
//
// While the installer holds it, the record is locked, and recovery leaves a locked one alone.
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
    };

    InstallRecord() = default;
    ~InstallRecord();
    InstallRecord(const InstallRecord &) = delete;
    InstallRecord &operator=(const InstallRecord &) = delete;

    static QString fileName() { return QStringLiteral(".update-record"); }

    // Writes the record into folder, which must hold every path named, and syncs it. Fails
    // when a record is already there.
    bool write(const QString &folder, QString *error);
    // From now on recovery completes the install rather than taking it back.
    bool markDone(QString *error);
    bool written() const { return m_fd >= 0; }
    // Both remove the record at their end; true when nothing failed on the way.
    bool undo();
    bool finish();

    // Finishes or takes back an install that a program cut short in folder.
    static Recovery recover(const QString &folder);

    QString package;
    QString temp; // the scratch folder; its contents go, the folder stays
    QStringList madeFolders; // outermost first
    QList<File> files; // in install order

private:
    bool read(const QString &folder);
    bool remove();

    QString m_folder;
    int m_fd = -1;
    bool m_done = false;
};

// fsync of a file's bytes, and of a folder's entries.
bool syncFile(const QString &path);
bool syncFolder(const QString &path);
// Removes what a folder holds and keeps the folder; a link standing in its place is not
// followed.
void emptyFolder(const QString &folder);

} // namespace base
