#include "platform/db/DerivedKey.h"

#include <QHash>
#include <QMutex>

// The SHA-1 block function is called directly below; OpenSSL 3 marks it deprecated but keeps it.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/sha.h>
#include <sqlite3.h>

#include <array>
#include <cstring>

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
    return salt + password.toUtf8();
}

constexpr int kDigestSize = SHA_DIGEST_LENGTH;
constexpr int kBlockSize = SHA_CBLOCK;

void putDigest(const SHA_CTX &c, unsigned char *out)
{
    const SHA_LONG h[] = {c.h0, c.h1, c.h2, c.h3, c.h4};
    for (int i = 0; i < 5; ++i) {
        out[4 * i] = static_cast<unsigned char>(h[i] >> 24);
        out[4 * i + 1] = static_cast<unsigned char>(h[i] >> 16);
        out[4 * i + 2] = static_cast<unsigned char>(h[i] >> 8);
        out[4 * i + 3] = static_cast<unsigned char>(h[i]);
    }
}

} // namespace

QByteArray fileSalt(sqlite3 *db)
{
    sqlite3_file *file = nullptr;
    if (!db || sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file
        || !file->pMethods)
        return {};
    char salt[kSaltSize];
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
    sqlite3_close(db);
    return salt;
}

QByteArray pbkdf2HmacSha1(const QByteArray &password, const QByteArray &salt, int rounds, int size)
{
    QByteArray derived(qMax(size, 0), Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(derived.data());
    std::array<unsigned char, kBlockSize> key {};
    if (password.size() > kBlockSize)
        SHA1(reinterpret_cast<const unsigned char *>(password.constData()), size_t(password.size()), key.data());
    else
        std::memcpy(key.data(), password.constData(), size_t(password.size()));
    std::array<unsigned char, kBlockSize> pad;
    SHA_CTX inner, outer;
    for (int i = 0; i < kBlockSize; ++i)
        pad[size_t(i)] = key[size_t(i)] ^ 0x36;
    SHA1_Init(&inner);
    SHA1_Update(&inner, pad.data(), pad.size());
    for (int i = 0; i < kBlockSize; ++i)
        pad[size_t(i)] = key[size_t(i)] ^ 0x5c;
    SHA1_Init(&outer);
    SHA1_Update(&outer, pad.data(), pad.size());

    // A digest after the 64-byte key block, padded: 0x80, zeros, the length in bits.
    constexpr int kBits = (kBlockSize + kDigestSize) * 8;
    std::array<unsigned char, kBlockSize> block {};
    block[kDigestSize] = 0x80;
    block[kBlockSize - 2] = static_cast<unsigned char>(kBits >> 8);
    block[kBlockSize - 1] = static_cast<unsigned char>(kBits & 0xff);

    for (quint32 index = 1; size > 0; ++index) {
        const unsigned char count[4]
            = {static_cast<unsigned char>(index >> 24), static_cast<unsigned char>(index >> 16),
                static_cast<unsigned char>(index >> 8), static_cast<unsigned char>(index)};
        SHA_CTX c = inner;
        SHA1_Update(&c, salt.constData(), size_t(salt.size()));
        SHA1_Update(&c, count, sizeof count);
        SHA1_Final(block.data(), &c);
        c = outer;
        SHA1_Update(&c, block.data(), kDigestSize);
        SHA1_Final(block.data(), &c);
        std::array<unsigned char, kDigestSize> sum;
        std::memcpy(sum.data(), block.data(), kDigestSize);
        for (int round = 1; round < rounds; ++round) {
            c = inner;
            SHA1_Transform(&c, block.data());
            putDigest(c, block.data());
            c = outer;
            SHA1_Transform(&c, block.data());
            putDigest(c, block.data());
            for (int i = 0; i < kDigestSize; ++i)
                sum[size_t(i)] ^= block[size_t(i)];
        }
        const int n = size < kDigestSize ? size : kDigestSize;
        std::memcpy(out, sum.data(), size_t(n));
        out += n;
        size -= n;
        OPENSSL_cleanse(sum.data(), sum.size());
        OPENSSL_cleanse(&c, sizeof c);
    }
    OPENSSL_cleanse(key.data(), key.size());
    OPENSSL_cleanse(pad.data(), pad.size());
    OPENSSL_cleanse(block.data(), block.size());
    OPENSSL_cleanse(&inner, sizeof inner);
    OPENSSL_cleanse(&outer, sizeof outer);
    return derived;
}

QByteArray deriveRawKey(const QString &password, const QByteArray &salt)
{
    if (salt.isEmpty())
        return {};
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
