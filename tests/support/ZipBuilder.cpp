/*
 * Writes ZIP archives with libzip from a list of entries, then lets tests edit the written bytes
 * in place. writeZip adds folders, files and links, storing every file entry uncompressed, so
 * sizes and data keep their positions in the file. patchStatedSize and corruptData both go through
 * rewrite, which reads the whole archive, hands the bytes to an edit callback and writes them back
 * only when the callback succeeds. The editors find an entry by scanning for local (PK\3\4) and
 * central (PK\1\2) header signatures and comparing the name stored after each one.
 */
#include "tests/support/ZipBuilder.h"

#include <QFile>

#include <functional>

#include <sys/stat.h>
#include <zip.h>

namespace testing_support {

bool writeZip(const QString &path, const QList<ZipEntry> &entries)
{
    int err = 0;
    // ZIP_TRUNCATE makes a file already at path be replaced, not extended; the name goes through
    // the local file-system encoding.
    zip_t *za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za)
        return false;
    for (const ZipEntry &e : entries) {
        zip_int64_t idx = -1;
        if (e.kind == ZipEntry::Kind::Folder) {
            // ZIP_FL_ENC_GUESS lets libzip judge the encoding from the name's bytes, so a name
            // that is not UTF-8 is stored as given.
            idx = zip_dir_add(za, e.name.constData(), ZIP_FL_ENC_GUESS);
        } else {
            // The buffer source copies nothing, so the entry's bytes must outlive zip_close.
            zip_source_t *src = zip_source_buffer(za, e.data.constData(), zip_uint64_t(e.data.size()), 0);
            // Link entries take this branch too: their data, the link target, becomes the entry's
            // content.
            idx = src ? zip_file_add(za, e.name.constData(), src, ZIP_FL_ENC_GUESS) : -1;
            // A source that zip_file_add did not take over still belongs to us and is freed here;
            // once added, the archive owns it.
            if (idx < 0 && src)
                zip_source_free(src);
            // Stored, so tests can patch sizes and bytes in place.
            if (idx >= 0)
                zip_set_file_compression(za, zip_uint64_t(idx), ZIP_CM_STORE, 0);
        }
        // Any failed entry throws away the whole archive, so no half-written archive is produced.
        if (idx < 0) {
            zip_discard(za);
            return false;
        }
        // The Unix file type and mode go in the upper 16 bits of the external attributes, marked
        // as made on Unix, so readers see a symbolic link.
        if (e.kind == ZipEntry::Kind::SymLink)
            zip_file_set_external_attributes(
                za, zip_uint64_t(idx), 0, ZIP_OPSYS_UNIX, zip_uint32_t(S_IFLNK | 0777) << 16);
    }
    // The entries' buffers are read only now, and write errors show up only in this result.
    return zip_close(za) == 0;
}

namespace {

// Little-endian 32-bit read; the caller keeps at + 3 inside b. Bytes 10 00 00 00 give 16.
quint32 le32(const QByteArray &b, qsizetype at)
{
    return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8 | quint32(quint8(b[at + 2])) << 16
        | quint32(quint8(b[at + 3])) << 24;
}
// Little-endian 16-bit read; bytes 05 00 give 5.
quint16 le16(const QByteArray &b, qsizetype at)
{
    return quint16(quint8(b[at]) | quint8(b[at + 1]) << 8);
}
// Writes v as four little-endian bytes: 4725 (0x1275) becomes 75 12 00 00.
void put32(QByteArray &b, qsizetype at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

// The file is rewritten only when edit returns true, so a failed search leaves it untouched. The
// result is true only when every edited byte is written back.
bool rewrite(const QString &path, const std::function<bool(QByteArray &)> &edit)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = f.readAll();
    f.close();
    if (!edit(bytes))
        return false;
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

} // namespace

bool patchStatedSize(const QString &path, const QByteArray &name, quint32 size)
{
    // Uncompressed size sits at offset 22 of a local header and at 24 of a central header. Exactly
    // two patches are required: one entry of that name has one of each, and a name stored twice
    // gives four and fails.
    return rewrite(path, [&](QByteArray &b) {
        int patched = 0;
        // Every fixed-offset read stays inside the bytes; a local header always has the central
        // directory after it, so the 46-byte bound does not drop one.
        for (qsizetype i = 0; i + 46 <= b.size(); ++i) {
            // Local: name length at 26, name at 30. Central: name length at 28, name at 46. The
            // whole name must match, so "a" does not match an entry "ab".
            if (b.mid(i, 4) == QByteArray("PK\3\4", 4) && b.mid(i + 30, le16(b, i + 26)) == name) {
                put32(b, i + 22, size);
                ++patched;
            } else if (b.mid(i, 4) == QByteArray("PK\1\2", 4) && b.mid(i + 46, le16(b, i + 28)) == name) {
                put32(b, i + 24, size);
                ++patched;
            }
        }
        return patched == 2;
    });
}

bool corruptData(const QString &path, const QByteArray &name)
{
    // Only the first local header with that name is changed; the central directory keeps its CRC
    // and sizes.
    return rewrite(path, [&](QByteArray &b) {
        for (qsizetype i = 0; i + 30 <= b.size(); ++i) {
            if (b.mid(i, 4) == QByteArray("PK\3\4", 4) && b.mid(i + 30, le16(b, i + 26)) == name) {
                // Data starts after the 30 fixed bytes, the name and the extra field (length at
                // 28). For name "a.txt" and no extra field, that is i + 35.
                const qsizetype data = i + 30 + le16(b, i + 26) + le16(b, i + 28);
                // Compressed size at 18 being zero means there is no byte to flip.
                if (le32(b, i + 18) == 0 || data >= b.size())
                    return false;
                // The data changes while every size stays as it was, so the stored CRC no longer
                // matches.
                b[data] = char(b[data] ^ 0x5A);
                return true;
            }
        }
        return false;
    });
}

} // namespace testing_support
