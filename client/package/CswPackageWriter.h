#pragma once

#include "client/package/CswPackage.h"
#include "platform/compose/PackageWriter.h"

#include <QList>

// Writing packages of the format the reader reads. The streaming writer and the format live
// in the platform layer, where the paper composer uses them too.
using CswPackageWriter = compose::PackageWriter;
using CswEntry = compose::PackageEntry;

// A whole package file: written under a temporary name, renamed into place when complete.
CswResult WriteCswPackage(
    const QString &path, const TCswFileInfo &info, const QList<CswEntry> &entries, const QString &companyFlag2 = {});

// Packs every file below folder (sub-folders included), named relative to it with "\"
// separators, in name order: what UnpackCswPackage of the result writes into its file-id
// folder. Files are streamed from disk, not loaded.
CswResult PackCswFolder(
    const QString &folder, const TCswFileInfo &info, const QString &path, const QString &companyFlag2 = {});
