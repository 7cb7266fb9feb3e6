#pragma once

#include <QString>

namespace db {

// What a piece of database work came to: done, or failed with the text of its error. A
// failure keeps its text as given, even an empty one, so a caller's messages stay its own.
class Result {
public:
    Result() = default;
    static Result failure(const QString &error) { return Result(error); }

    bool ok() const { return m_ok; }
    explicit operator bool() const { return m_ok; }
    const QString &error() const { return m_error; }

private:
    explicit Result(const QString &error) : m_ok(false), m_error(error) { }

    bool m_ok = true;
    QString m_error;
};

} // namespace db
