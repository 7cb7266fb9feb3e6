/*
 * Derives an SQLCipher raw key from a password and the first 16 bytes of a database file, and
 * keeps each derived key for the life of the process under its salt and password. Connection's
 * derived-key open reads the salt with fileSalt and looks the key up with cachedRawKey. When the
 * key is absent, it derives one with deriveRawKey and caches it once a first read succeeds. It
 * forgets a cached key that then fails. One mutex guards the cache.
 */
#include "platform/db/DerivedKey.h"

#include <QHash>
#include <QMutex>

#include <nettle/pbkdf2.h>
#include <sqlite3.h>

namespace db {

namespace {

constexpr int kSaltSize = 16;
constexpr int kKeySize = 32;
constexpr int kIterations = 64000;

QMutex g_keysLock;
QHash<QByteArray, QByteArray> &keys()
{
    static QHash<QByteArray, QByteArray> k;
    return k;
}

QByteArray cacheKey(const QByteArray &salt, const QString &password)
{
    // A salt from fileSalt is either empty or exactly 16 bytes, so the password always starts at
    // the same offset and two different pairs cannot join to the same key.
    return salt + password.toUtf8();
}

} // namespace

QByteArray fileSalt(sqlite3 *db)
{
    sqlite3_file *file = nullptr;
    if (!db || sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file
        || !file->pMethods)
        return {};
    char salt[kSaltSize];
    // Reads through the file object beneath the pager, so the bytes come as they lie on disk,
    // before any key is given.
    if (file->pMethods->xRead(file, salt, kSaltSize, 0) != SQLITE_OK)
        return {};
    return QByteArray(salt, kSaltSize);
}

QByteArray fileSalt(const QString &path)
{
    // SQLite keeps the descriptor of a closed connection open while other connections of the
    // process hold locks on the file, so this close drops none of theirs.
    sqlite3 *db = nullptr;
    QByteArray salt;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
        salt = fileSalt(db);
    // This runs on every path: a failed open still leaves a handle to close, and closing a null
    // handle does nothing.
    sqlite3_close(db);
    return salt;
}

QByteArray pbkdf2HmacSha1(const QByteArray &password, const QByteArray &salt, int rounds, int size)
{
    if (rounds < 1 || size < 1)
        return {};
    QByteArray derived(size, Qt::Uninitialized);
    pbkdf2_hmac_sha1(size_t(password.size()), reinterpret_cast<const uint8_t *>(password.constData()), unsigned(rounds),
        size_t(salt.size()), reinterpret_cast<const uint8_t *>(salt.constData()), size_t(size),
        reinterpret_cast<uint8_t *>(derived.data()));
    return derived;
}

QByteArray deriveRawKey(const QString &password, const QByteArray &salt)
{
    if (salt.isEmpty())
        return {};
    // The 32 derived bytes become 64 hex digits inside x'...'. SQLCipher takes that form as a raw
    // key and skips its own password derivation.
    return "x'" + pbkdf2HmacSha1(password.toUtf8(), salt, kIterations, kKeySize).toHex() + "'";
}

QByteArray cachedRawKey(const QByteArray &salt, const QString &password)
{
    QMutexLocker lock(&g_keysLock);
    return keys().value(cacheKey(salt, password));
}

void cacheRawKey(const QByteArray &salt, const QString &password, const QByteArray &rawKey)
{
    QMutexLocker lock(&g_keysLock);
    keys().insert(cacheKey(salt, password), rawKey);
}

void forgetRawKey(const QByteArray &salt, const QString &password)
{
    QMutexLocker lock(&g_keysLock);
    keys().remove(cacheKey(salt, password));
}

} // namespace db
