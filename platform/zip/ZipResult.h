#pragma once

#include <QString>

namespace zipio {

enum class ZipStatus {
    Ok,
    NoInput, // empty archive path or empty file list: nothing done
    CannotOpen, // the archive or a file to add cannot be opened
    NotAnArchive, // not a ZIP archive, or a damaged one
    BadEntry, // a name or entry kind that extraction refuses (links, escaping names, duplicates, encryption)
    TooLarge, // an entry states a size no update can have
    DataMismatch, // an entry's data does not match its stated size or checksum
    WriteFailed, // the destination cannot be written
};

// The outcome of a zip or unzip call; callers check it instead of looking for files.
struct ZipResult {
    ZipStatus status = ZipStatus::Ok;
    QString detail; // the entry or file concerned and the library's message
    bool ok() const { return status == ZipStatus::Ok; }
};

} // namespace zipio
