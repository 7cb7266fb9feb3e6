#pragma once

#include <QByteArray>
#include <QString>
#include <pugixml.hpp>

#include <optional>

class QBuffer;

// The compressed XML container: a 4-byte little-endian length N of the document as the
// XML library writes it, then one zlib stream (default level) of those N bytes.

// The file's bytes for the document with the given layout and encoding; nothing when it is too
// large for the container.
std::optional<QByteArray> CompressXml(const pugi::xml_document &doc, const char *indent = "\t",
    unsigned flags = pugi::format_default, pugi::xml_encoding encoding = pugi::encoding_utf8);

// Writes the document with the given layout and encoding. The file is written beside its
// final name, synced and renamed into place, so it is either the old or the new file, never
// half nor empty; false (errno set by a refused write) when it stayed the old one.
bool SaveXmlCompressed(const pugi::xml_document &doc, const QString &fileName, const char *indent = "\t",
    unsigned flags = pugi::format_default, pugi::xml_encoding encoding = pugi::encoding_utf8);

// What a loader does with a file that fails to load.
enum class DamagedFile {
    Delete, // so that the next save starts afresh
    Keep, // the caller decides: a file holding what the student collected is never lost
};

// Both loaders return false for a file that fails to load and, unless told to keep it,
// delete it (a symbolic link is removed, never what it points at); a missing file only
// returns false. At most N bytes are inflated; a complete stream that yields fewer is taken
// as it is, a truncated one fails.
bool LoadXmlCompressed(const QString &fileName, pugi::xml_document &doc, unsigned parseOptions = pugi::parse_default,
    DamagedFile damaged = DamagedFile::Delete);
// Replaces the buffer's contents with the document bytes, open for reading and writing at
// position 0; empty on failure.
bool DecompressFileToStream(const QString &fileName, QBuffer &stream, DamagedFile damaged = DamagedFile::Delete);
