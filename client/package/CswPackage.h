#pragma once

#include "platform/compose/CswFileInfo.h"

#include <QByteArray>
#include <QHash>
#include <QIODevice>
#include <QString>

#include <future>
#include <vector>

// Courseware and paper packages (".csw", ".mer"): a header of length-prefixed UTF-16 texts
// and code bytes, then one zlib stream of named entries. The stream is read piece by piece;
// a package is never held whole in memory by these routines.

// Success, or why the package could not be read (for the caller's log record).
using CswResult = compose::PackageResult;

// Reads the header from position 0 of the stream and leaves the stream just after it. The
// body is not touched, so a package with a damaged body still yields its header.
CswResult ReadCswFileInfo(QIODevice &stream, TCswFileInfo &info);

// Writes every entry to folder\cFileId\fileName (missing folders are created, older files
// replaced) and sets the current-item globals from the header.
//
// Entry names that would leave that folder (absolute, "..", a drive, NUL) are logged and
// skipped. Each entry is written under a temporary name and renamed when complete, so a
// failure leaves the entries before it and no half-written file. A failure is reported
// once the routine stops: a short or damaged package, a negative entry size, a file that
// cannot be written.
CswResult UnpackCswPackage(QIODevice &stream, const QString &folder);

// The same, except that entries whose extension is ".xml" are not written: xml is emptied
// and receives each one's bytes, so it holds the last of them on return.
CswResult UnpackCswPackageToStream(QIODevice &stream, const QString &folder, QByteArray &xml);

// A package opened for showing: inflated into memory, where a page reads its pictures, while
// its files are written below the folder on a thread of their own, as UnpackCswPackageToStream
// would write them, for whatever reads them there later (sounds, movies, the window's own
// checks). The ".xml" entries go to xml only, as there.
class CswUnpacked {
public:
    CswUnpacked() = default;
    // Waits for the files.
    ~CswUnpacked();
    CswUnpacked(const CswUnpacked &) = delete;
    CswUnpacked &operator=(const CswUnpacked &) = delete;

    // Reads the whole package, sets the current-item globals from the header and starts
    // writing the files; nothing is written when the package cannot be read. Refused names
    // are logged and skipped. A package holding more than kMaxInMemory bytes of entries is
    // unpacked to files here instead, and then find() holds nothing.
    CswResult open(QIODevice &stream, const QString &folder, QByteArray &xml);
    // The folder the entries go to (folder/cFileId).
    QString itemFolder() const { return m_target; }
    // The bytes of the entry a page names relative to itemFolder() ("\" or "/"; the exact
    // name first, then without case, as the files are found); null when it is not held.
    const QByteArray *find(const QString &name) const;
    // Waits until the files are written; a failure was logged.
    CswResult waitForFiles();

    static constexpr qint64 kMaxInMemory = 64 * 1024 * 1024;

private:
    struct Entry {
        QString relative; // below m_target, "/"-separated
        QByteArray bytes;
        bool folderOnly; // a ".xml" entry: only its folder is made
    };
    CswResult writeHeld(const Entry &e) const;
    std::vector<Entry> m_entries;
    QHash<QString, qsizetype> m_exact;
    QHash<QString, qsizetype> m_anyCase;
    QString m_target;
    std::future<CswResult> m_files;
    CswResult m_written;
};
