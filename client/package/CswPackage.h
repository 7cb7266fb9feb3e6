#pragma once

#include "platform/compose/CswFileInfo.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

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
