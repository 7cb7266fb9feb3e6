#pragma once

#include <QString>

#include <optional>

namespace install {

// The update package beside the program, as the client fetches it and hands it over.
inline QString packageName()
{
    return QStringLiteral("Tavinor.sky");
}
// A package whose install failed for a cause outside it, waiting for a later start.
inline QString retryPackageName()
{
    return QStringLiteral("Tavinor.sky.retry");
}
// A package refused as it is: it would fail the same way every time.
inline QString refusedPackageName()
{
    return QStringLiteral("Tavinor.sky.bad");
}

// The "Version" row of the client's database in folder (nothing when there is no row or no
// database); false when the database is there but cannot be read.
bool installedVersion(const QString &folder, std::optional<QString> *version);

// Commits version as the installed one; the commit ends an install.
enum class VersionCommit {
    Failed, // nothing changed; *error says why
    Committed, // committed, but the disk did not confirm it (*error says why)
    OnDisk,
};
VersionCommit commitVersion(const QString &folder, const QString &version, QString *error);

} // namespace install
