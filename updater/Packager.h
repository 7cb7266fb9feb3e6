#pragma once

#include <QString>
#include <QStringList>

namespace updater {

// Builds an update package on the maintainer's machine from "FilesToUpdate\Files.xml":
// the listed files and the manifest "Update.xml" go flat into
// "Output\Tavinor<from>_<to>.sky". Every source is checked before anything is written: it
// must exist below "FilesToUpdate", and no two entries (the manifest included) may share a
// file name, as the package keeps names only.
class Packager {
public:
    explicit Packager(const QString &folder);

    // False with error() set when the list cannot be read, a source is refused or the
    // archive cannot be written; no package is left behind then.
    bool build();

    QString error() const { return m_error; }
    QString fromVersion() const { return m_from; }
    QString toVersion() const { return m_to; }
    QString packagePath() const { return m_package; }

    // The manifest for a version and its (entry name, destination folder) pairs.
    static QByteArray manifest(const QString &version, const QList<QPair<QString, QString>> &files);

private:
    bool fail(const QString &error);

    QString m_folder;
    QString m_from;
    QString m_to;
    QString m_package;
    QString m_error;
};

} // namespace updater
