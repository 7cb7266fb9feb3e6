#pragma once

#include <QByteArray>
#include <QString>

struct sqlite3;

namespace db {

// SQLCipher stretches a password into the file's key with PBKDF2 (HMAC-SHA1, 64000 rounds,
// salted by the file's first 16 bytes): about 35 ms through OpenSSL's PBKDF2. A process opens
// the same file many times, so it derives once, through nettle's faster PBKDF2, and opens
// later connections with the derived key.

// The salt at the start of an encrypted database file; empty when the file is too short to
// have one (a new, empty file). Read through SQLite's own handle of the file: closing a
// descriptor of the file outside SQLite would drop every lock this process holds on it, and
// another program would then take itself for the last one and delete the write-ahead log
// under the open connections.
QByteArray fileSalt(sqlite3 *db);
// The same through a connection of its own, for a file this process may already have open.
QByteArray fileSalt(const QString &path);

// PBKDF2 with HMAC-SHA1 (nettle's), byte for byte what SQLCipher's OpenSSL gives, in about
// half its time: a start-up's first open waits for it. Empty for no rounds or no size.
QByteArray pbkdf2HmacSha1(const QByteArray &password, const QByteArray &salt, int rounds, int size);

// The key SQLCipher derives from the password and the salt, as the raw-key text
// "x'<64 hex digits>'" that sqlite3_key accepts (it keeps using the file's own salt).
QByteArray deriveRawKey(const QString &password, const QByteArray &salt);

// The raw key of a password and salt that already opened a file in this process, or empty.
QByteArray cachedRawKey(const QByteArray &salt, const QString &password);
// Remembers a raw key once it has opened a file: a key that never opened one (a wrong
// password) is never cached.
void cacheRawKey(const QByteArray &salt, const QString &password, const QByteArray &rawKey);
void forgetRawKey(const QByteArray &salt, const QString &password);

} // namespace db
