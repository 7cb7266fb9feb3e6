#pragma once

#include <QString>

namespace db {

// Why database work failed, as far as its caller must know: whether the same work may
// succeed later.
enum class ErrorKind {
    None,
    Busy, // another connection's lock outlasted the wait (or a stop ended the wait)
    Disk, // the disk was full or failing
    Refused, // the database refused the work itself: trying it again fails the same way
};

// What a piece of database work came to: done, or failed with the text of its error. A
// failure keeps its text as given, even an empty one, so a caller's messages stay its own,
// and the kind of the error where it was made.
class Result {
public:
    Result() = default;
    static Result failure(const QString &error, ErrorKind kind = ErrorKind::Refused) { return Result(error, kind); }
    // The failure a connection or a result set reports now.
    template <class Source> static Result failureOf(const Source &source)
    {
        return Result(source.lastError(), source.lastErrorKind());
    }

    bool ok() const { return m_ok; }
    explicit operator bool() const { return m_ok; }
    const QString &error() const { return m_error; }
    ErrorKind kind() const { return m_kind; }

private:
    Result(const QString &error, ErrorKind kind)
        : m_ok(false), m_error(error), m_kind(kind == ErrorKind::None ? ErrorKind::Refused : kind)
    {
    }

    bool m_ok = true;
    QString m_error;
    ErrorKind m_kind = ErrorKind::None;
};

} // namespace db
