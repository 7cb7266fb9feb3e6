#pragma once

#include <QString>
#include <QtGlobal>

// The header of a courseware or paper package: five texts, four code bytes and the file id
// that names the folder the package unpacks into.
struct TCswFileInfo {
    QString cMarker;
    QString cDate;
    QString cMaker;
    QString cCourceID;
    QString cTitle;
    quint8 cGrade = 0;
    quint8 cSubject = 0;
    quint8 cVersion = 0;
    quint8 cColume = 0;
    QString cFileId;

    bool operator==(const TCswFileInfo &) const = default;
};

namespace compose {

// Outcome of a package operation: success, or why not in words fit for a log record.
struct PackageResult {
    QString error;

    bool ok() const { return error.isEmpty(); }
    explicit operator bool() const { return ok(); }
    static PackageResult success() { return {}; }
    static PackageResult failure(const QString &why) { return {why.isEmpty() ? QStringLiteral("failed") : why}; }
};

// A package text holds at most this many UTF-16 code units: its length is one byte.
constexpr int kMaxPackageText = 255;
// The entry count of a package body is one byte too.
constexpr int kMaxPackageEntries = 255;

} // namespace compose
