#pragma once

#include <QString>

namespace base {

// Writes all of data to fd; false with errno set when the file refused it.
bool writeAll(int fd, const char *data, qint64 size);

// fsync of a folder's entries.
bool syncFolder(const QString &path);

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
