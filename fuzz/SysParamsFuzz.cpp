// The "SysParams.xml" reader on any file. Invariants: reading never throws; a value set
// after the read (a new key, and an existing key rewritten) reads back as set, and every
// other value that could be read before still reads the same.

#include "client/data/CommonService.h"
#include "fuzz/support/FuzzSupport.h"
#include "platform/base/ProgramDir.h"

#include <QFile>

#include <exception>
#include <memory>
#include <pugixml.hpp>

namespace {

std::unique_ptr<TCommon> g_common;

struct Key {
    QString section;
    QString ident;
    bool operator==(const Key &) const = default;
};

// The keys the file offers, as the reader finds them: the first element of each name.
QList<Key> keysOf(const QByteArray &bytes)
{
    QList<Key> keys;
    pugi::xml_document doc;
    if (!doc.load_buffer(bytes.constData(), size_t(bytes.size())))
        return keys;
    const pugi::xml_node root = doc.child("SysParams");
    for (pugi::xml_node s : root.children()) {
        for (pugi::xml_node i : s.children()) {
            if (s.type() != pugi::node_element || i.type() != pugi::node_element)
                continue;
            // Only the first element of a name is ever read.
            if (root.child(s.name()) != s || s.child(i.name()) != i)
                continue;
            // Values in the shape the program writes them: one text and nothing else. Text split
            // by a skipped instruction or comment is joined when the file is written again.
            int texts = 0, others = 0;
            for (pugi::xml_node c : i.children())
                ++(c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata ? texts : others);
            if (texts > 1 || others > 0)
                continue;
            const Key k {QString::fromUtf8(s.name()), QString::fromUtf8(i.name())};
            // Names that do not survive UTF-16 cannot be asked for.
            if (k.section.toUtf8() != s.name() || k.ident.toUtf8() != i.name() || keys.contains(k))
                continue;
            keys << k;
            if (keys.size() == 16)
                return keys;
        }
    }
    return keys;
}

QString get(const Key &k)
{
    try {
        return g_common->GetParamValueFromXml(k.section, k.ident);
    } catch (const std::exception &e) {
        fuzz::fail(__FILE__, __LINE__, QStringLiteral("the reader threw: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        fuzz::fail(__FILE__, __LINE__, QStringLiteral("the reader threw"));
    }
}

bool set(const Key &k, const QString &value)
{
    try {
        return g_common->SetParamValueToXml(k.section, k.ident, value);
    } catch (...) {
        fuzz::fail(__FILE__, __LINE__, QStringLiteral("the writer threw"));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::initProcess();
    if (!fuzz::installDatabase())
        fuzz::fail(__FILE__, __LINE__, QStringLiteral("the delivered database is missing"));
    g_common = std::make_unique<TCommon>();
    std::atexit([] { g_common.reset(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    const QString file = base::programPath(QStringLiteral("SysParams.xml"));
    {
        QFile f(file);
        FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate), file);
        f.write(bytes);
    }

    QList<Key> keys = keysOf(bytes);
    QList<QString> before;
    for (const Key &k : keys)
        before << get(k);
    get({QStringLiteral("Login"), QStringLiteral("UserId")});

    // A new key, then one the file already had.
    const Key added {QStringLiteral("FuzzSection"), QStringLiteral("FuzzIdent")};
    const QString addedValue = QStringLiteral("新值 1\r\n2");
    const bool addedSet = set(added, addedValue);
    FUZZ_CHECK(addedSet, QStringLiteral("a plain key cannot be set"));
    std::optional<Key> rewritten;
    const QString rewrittenValue = QStringLiteral("改写");
    for (const Key &k : keys) {
        if (!(k == added) && set(k, rewrittenValue)) {
            rewritten = k;
            break;
        }
    }

    FUZZ_CHECK(get(added) == addedValue, QStringLiteral("a value set does not read back"));
    if (rewritten)
        FUZZ_CHECK(get(*rewritten) == rewrittenValue,
            QStringLiteral("a rewritten value does not read back: ") + rewritten->section + '/' + rewritten->ident);
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (keys[i] == added || (rewritten && keys[i] == *rewritten) || before[i].isEmpty())
            continue;
        FUZZ_CHECK(get(keys[i]) == before[i],
            QStringLiteral("the value of %1/%2 was lost or changed").arg(keys[i].section, keys[i].ident));
    }
    return 0;
}
