/*
 * Stores registry-style keys in a UTF-8 text file: a bracketed line opens a key, and name=value
 * lines follow it. Every call reads the whole file afresh. Writes take a lock file, reload, change
 * and save through QSaveFile, so concurrent writers do not drop each other's values. Lookups
 * ignore case through lower-cased map keys, while spelling keeps the key as last written.
 */
#include "platform/win/Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMap>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>

namespace win {
namespace {

using Store = QMap<QString, QMap<QString, QString>>; // lower-case key -> (lower name -> value)

// Keys keep their spelling in the file; lookups ignore case as the system registry does.
struct File {
    Store values;
    QMap<QString, QString> spelling;
};

QString escape(QString s)
{
    // Backslashes are escaped first; otherwise the backslashes added for newlines and '=' would be
    // doubled. Escaping '=' keeps the first '=' on a line as the separator: "a=b" is written
    // "a\eb".
    s.replace('\\', QLatin1String("\\\\")).replace('\n', QLatin1String("\\n")).replace('=', QLatin1String("\\e"));
    return s;
}

QString unescape(const QString &s)
{
    QString out;
    for (int i = 0; i < s.size(); ++i) {
        // A backslash ending the text is kept as it is. Any other escaped character passes through
        // unchanged, so "\\" reads back as one backslash.
        if (s[i] == '\\' && i + 1 < s.size()) {
            const QChar c = s[++i];
            out += c == 'n' ? QChar('\n') : c == 'e' ? QChar('=') : c;
        } else {
            out += s[i];
        }
    }
    return out;
}

File load(const QString &path)
{
    File f;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return f;
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    QString current;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        // Lines before any key, or under "[]" (an empty key), are dropped because current is
        // empty.
        if (line.startsWith('[') && line.endsWith(']')) {
            const QString key = line.mid(1, line.size() - 2);
            current = key.toLower();
            f.spelling[current] = key;
            // Creates the key even with no values, so keyExists finds an empty section.
            f.values[current];
        } else if (!current.isEmpty()) {
            const int eq = line.indexOf('=');
            if (eq < 0)
                continue;
            QString name = unescape(line.left(eq));
            // "@" names the default value, whose name is empty, matching what save writes.
            if (name == QLatin1String("@"))
                name.clear();
            f.values[current][name.toLower()] = unescape(line.mid(eq + 1));
        }
    }
    return f;
}

bool save(const QString &path, const File &f)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QTextStream out(&file);
    out.setEncoding(QStringConverter::Utf8);
    for (auto it = f.values.cbegin(); it != f.values.cend(); ++it) {
        // Falls back to the lower-cased key when no spelling was recorded.
        out << '[' << f.spelling.value(it.key(), it.key()) << "]\n";
        for (auto v = it->cbegin(); v != it->cend(); ++v)
            out << (v.key().isEmpty() ? QStringLiteral("@") : escape(v.key())) << '=' << escape(v.value()) << '\n';
    }
    out.flush();
    return file.commit();
}

QString normal(const QString &key)
{
    QString k = key;
    // Trailing backslashes are stripped, so "Software\X\" and "Software\X" are the same key.
    while (k.endsWith('\\'))
        k.chop(1);
    return k;
}

} // namespace

QString Registry::location()
{
    const QString env = qEnvironmentVariable("CORVELLO_REGISTRY");
    if (!env.isEmpty())
        return env;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Corvello/registry.ini");
}

bool Registry::readValue(const QString &key, const QString &name, QString *value)
{
    // Read without the lock: QSaveFile replaces the file whole, so a reader sees either the old
    // file or the new one.
    const File f = load(location());
    const auto k = f.values.constFind(normal(key).toLower());
    if (k == f.values.cend())
        return false;
    const auto v = k->constFind(name.toLower());
    if (v == k->cend())
        return false;
    if (value)
        *value = *v;
    return true;
}

bool Registry::keyExists(const QString &key)
{
    return load(location()).values.contains(normal(key).toLower());
}

bool Registry::writeValue(const QString &key, const QString &name, const QString &value)
{
    const QString path = location();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The lock covers the whole load, change and save; lock() waits until it is free and returns
    // false only on an error.
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.lock())
        return false;
    File f = load(path);
    const QString k = normal(key);
    // The spelling of the latest write replaces the earlier one.
    f.spelling[k.toLower()] = k;
    f.values[k.toLower()][name.toLower()] = value;
    return save(path, f);
}

bool Registry::deleteKey(const QString &key)
{
    const QString path = location();
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.lock())
        return false;
    File f = load(path);
    const QString k = normal(key).toLower();
    // remove returns 0 when there is no such key; the file is then left untouched.
    if (!f.values.remove(k))
        return false;
    f.spelling.remove(k);
    return save(path, f);
}

} // namespace win
