#include "platform/db/DerivedKey.h"

#include <QFile>
#include <QHash>
#include <QMutex>

#include <openssl/evp.h>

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

} // namespace

QByteArray fileSalt(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray salt = f.read(kSaltSize);
    return salt.size() == kSaltSize ? salt : QByteArray();
}

QByteArray deriveRawKey(const QString &password, const QByteArray &salt)
{
    const QByteArray pass = password.toUtf8();
    unsigned char key[kKeySize];
    if (salt.isEmpty()
        || PKCS5_PBKDF2_HMAC(pass.constData(), static_cast<int>(pass.size()),
               reinterpret_cast<const unsigned char *>(salt.constData()), static_cast<int>(salt.size()), kIterations,
               EVP_sha1(), kKeySize, key)
            != 1)
        return {};
    return "x'" + QByteArray(reinterpret_cast<const char *>(key), kKeySize).toHex() + "'";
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
