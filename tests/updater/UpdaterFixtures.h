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

// A small tmpfs mounted over a folder for the object's life (root only; mounted() says).
class SmallDisk {
public:
    SmallDisk(const QString &at, const QByteArray &size);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;
    bool mounted() const { return m_mounted; }
    qint64 free() const;
    // Takes all the room left with the file at path.
    void fill(const QString &path) const;

private:
    QByteArray m_path;
    bool m_mounted = false;
};

// Bytes that do not compress, so that a package takes its share of a disk too.
QByteArray noise(qsizetype size);

// <update><version>v</version><files><file name=".." path=".."/>...</files></update>
QByteArray manifest(const QString &version, const QList<QPair<QString, QString>> &files, bool withFiles = true);

} // namespace updater_testing
