#pragma once

#include <QString>

namespace win {

// A small file-backed registry in place of the system one. Keys are full paths such as
// "HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\CLSID\\{...}\\InprocServer32"; the empty value
// name is the key's default value. The file is CORVELLO_REGISTRY when that is set, so a
// test and a registration library loaded into it agree on one file.
class Registry {
public:
    static QString location();

    // False when the key does not exist or has no such value.
    static bool readValue(const QString &key, const QString &name, QString *value);
    static bool keyExists(const QString &key);
    static bool writeValue(const QString &key, const QString &name, const QString &value);
    static bool deleteKey(const QString &key);
};

} // namespace win
