#pragma once

#include <QByteArray>
#include <QString>

namespace base {

// Writes all of data to fd; false with errno set when the file refused it.
bool writeAll(int fd, const char *data, qint64 size);

// Reads fd to its end into out; false with errno set when a read failed.
bool readAll(int fd, QByteArray *out);

// Whether anything stands at path, a dangling link included.
bool present(const QString &path);

// fsync of a folder's entries.
bool syncFolder(const QString &path);

// Makes a folder with its missing parents, each new one synced into the folder holding it, so
// that they outlive a power cut with what is written in them. False with errno set.
bool makeFolderSynced(const QString &folder);

// Replaces the file at path with bytes, whole: written beside it under a scratch name of this
// process and this write, synced, renamed over path and the folder synced, its missing
// folders made first. Path holds the former bytes or the new ones whatever happens meanwhile;
// only a crash leaves the scratch file behind. False with errno set.
bool replaceFileSynced(const QString &path, const QByteArray &bytes);

// Whether a write refused with this errno may pass later, the same bytes once there is room:
// the disk was full or failing.
bool diskMayRecover(int error);

// Whether a file of this name is a scratch file of replaceFileSynced (or of an earlier
// program that named it "<file>.part") whose writer has ended. Those of this process and of
// others still running are still being written.
bool isStaleScratch(const QString &fileName);

// Removes what a folder holds and keeps the folder; a link standing in its place is not
// followed.
void emptyFolder(const QString &folder);

// The user's runtime folder (XDG_RUNTIME_DIR, else a folder of the user's below the temporary
// folder, made 0700): a local file system for locks and sockets that live no longer than the
// session. It must be the user's own: a link, or a folder another account owns, is refused
// (one of ours that others may write to is closed to them), and then the locks are kept in
// the program folder, with a line on standard error that says why.
QString runtimeFolder();

// An exclusive lock on a file (flock) for as long as the object lives, never waited for.
// The kernel drops it when the process dies, so there is nothing stale to judge after a
// crash.
class FileLock {
public:
    enum class State {
        Held,
        Busy, // another open file holds it
        Unavailable, // no file to lock, or a file system without working locks
    };

    FileLock() = default;
    // Locks the file at path, made when missing.
    explicit FileLock(const QString &path);
    // Locks an open descriptor, which stays the caller's.
    static State lock(int fd);
    ~FileLock();
    FileLock(FileLock &&other) noexcept;
    FileLock &operator=(FileLock &&other) noexcept;

    State state() const { return m_state; }
    bool busy() const { return m_state == State::Busy; }

private:
    int m_fd = -1;
    State m_state = State::Unavailable;
};

} // namespace base
