#pragma once

#include <QByteArray>
#include <QString>

#include <thread>

struct sqlite3;

namespace db {

// SQLCipher stretches a password into the file's key with PBKDF2 (HMAC-SHA1, 64000 rounds,
// salted by the file's first 16 bytes): about 60 ms. A process opens the same file many
// times, so it derives once and opens later connections with the derived key.

// The salt at the start of an encrypted database file; empty when the file is too short to
// have one (a new, empty file). Read through SQLite's own handle of the file: closing a
// descriptor of the file outside SQLite would drop every lock this process holds on it, and
// another program would then take itself for the last one and delete the write-ahead log
// under the open connections.
QByteArray fileSalt(sqlite3 *db);
// The same through a connection of its own, for a file this process may already have open.
QByteArray fileSalt(const QString &path);

// The key SQLCipher derives from the password and the salt, as the raw-key text
// "x'<64 hex digits>'" that sqlite3_key accepts (it keeps using the file's own salt).
QByteArray deriveRawKey(const QString &password, const QByteArray &salt);

// The raw key of a password and salt that already opened a file in this process, or empty.
QByteArray cachedRawKey(const QByteArray &salt, const QString &password);
// Remembers a raw key once it has opened a file: a key that never opened one (a wrong
// password) is never cached.
void cacheRawKey(const QByteArray &salt, const QString &password, const QByteArray &rawKey);
void forgetRawKey(const QByteArray &salt, const QString &password);

// Derives the key of the file at path for password on a thread of its own, so that the
// first open finds it cached instead of paying for it on the way to the first window; an
// open that comes while the derivation runs waits for it instead of making its own. The key
// is kept only when it opens the file, so a wrong password is refused as before, and a
// missing file is neither created nor reported here. The destructor waits for the thread.
class KeyAhead {
public:
    KeyAhead(const QString &path, const QString &password);
    ~KeyAhead();
    KeyAhead(const KeyAhead &) = delete;
    KeyAhead &operator=(const KeyAhead &) = delete;

private:
    std::thread m_thread;
};

} // namespace db
