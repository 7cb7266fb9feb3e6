#pragma once

#include "tests/support/TempProgramDir.h"
#include "tests/support/ZipBuilder.h"

#include <QMap>
#include <QString>

namespace updater_testing {

// A program folder with the client's database, for installs.
class UpdateFolder : public testing_support::TempProgramDir {
public:
    // Writes a package of the given entries (name -> bytes) with a manifest entry; an empty
    // manifest leaves it out.
    void writePackage(const QList<testing_support::ZipEntry> &entries, const QByteArray &manifest,
        const QString &packageName = QStringLiteral("Tavinor.sky"),
        const QByteArray &manifestName = "Update.xml") const;

    // Every file below the folder with its bytes ("->target" for links), Temp and the
    // package's names left out: what an install may change.
    QMap<QString, QByteArray> snapshot() const;

    QString version() const; // SysParams "Version"; "<none>" without the row
    void removeVersionRow() const;
};

// <update><version>v</version><files><file name=".." path=".."/>...</files></update>
QByteArray manifest(const QString &version, const QList<QPair<QString, QString>> &files, bool withFiles = true);

} // namespace updater_testing
