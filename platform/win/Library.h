/*
 * Owns one dlopen handle for its lifetime and closes it when destroyed. It is not copyable, since
 * two copies would close one handle twice.
 */
#pragma once

#include <QString>

namespace win {

// LoadLibrary / GetProcAddress / FreeLibrary over dlopen.
class Library {
public:
    explicit Library(const QString &path);
    ~Library();
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    bool isLoaded() const { return m_handle != nullptr; }
    void *resolve(const char *symbol) const;
    QString errorString() const { return m_error; }

private:
    void *m_handle = nullptr;
    QString m_error;
};

} // namespace win
