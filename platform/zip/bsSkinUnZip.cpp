/*
 * Extracts a ZIP archive in two passes. plan reads every entry's name, type, encryption and stated
 * size, and refuses the archive before anything is written. extractOne then streams each accepted
 * entry through a temporary file that is renamed onto its flattened name. The archive is held in
 * an Archive and is discarded, never written back.
 */
#include "platform/zip/bsSkinUnZip.h"

#include "platform/base/Ansi.h"
#include "platform/base/DiskFiles.h"
#include "platform/base/SafePath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <QTemporaryFile>

#include <sys/stat.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

using zipio::ZipResult;
using zipio::ZipStatus;

namespace {

struct ArchiveCloser {
    void operator()(zip_t *za) const { zip_discard(za); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

// Names carry no encoding flag in older archives; those come from the ANSI code page.
QString decodeName(const QByteArray &raw)
{
    // Stateless, so hasError reports an invalid sequence anywhere in the name, and such a name
    // goes to the ANSI decoder.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(raw);
    if (!utf8.hasError())
        return text;
    return base::fromAnsi(raw);
}

struct Planned {
    zip_uint64_t index = 0;
    QString fileName;
    zip_uint64_t size = 0;
};

// The file name an entry lands on, or an empty text when the entry is refused.
QString flatName(const QString &name)
{
    // The whole name is checked before it is cut, so "..\a" is refused even though its last part
    // "a" would pass alone.
    if (!base::isSafeRelativeName(name))
        return {};
    QString n = name;
    n.replace('\\', '/');
    const QString last = n.section('/', -1);
    return base::isSafeRelativeName(last, base::OneName | base::NoDotParts | base::PortableParts) ? last : QString();
}

ZipResult plan(zip_t *za, QList<Planned> *out)
{
    const zip_int64_t count = zip_get_num_entries(za, 0);
    QHash<QString, QString> seen; // lower-case file name -> entry name
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = zip_uint64_t(i);
        const char *rawName = zip_get_name(za, index, ZIP_FL_ENC_RAW);
        if (!rawName)
            return {ZipStatus::NotAnArchive, QString::fromUtf8(zip_strerror(za))};
        const QString name = decodeName(QByteArray(rawName));

        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        // Only Unix entries carry a file type, in the upper 16 bits of the attributes. A type of 0
        // is let through, links and devices refuse the archive, and folders are skipped.
        if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX) {
            const mode_t type = mode_t(attributes >> 16) & S_IFMT;
            if (type != 0 && type != S_IFREG && type != S_IFDIR)
                return {ZipStatus::BadEntry, name};
            if (type == S_IFDIR)
                continue;
        }
        // Folders are not recreated: every file lands in the destination itself.
        if (name.endsWith('/') || name.endsWith('\\'))
            continue;
        const QString file = flatName(name);
        if (file.isEmpty())
            return {ZipStatus::BadEntry, name};

        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, index, 0, &st) != 0)
            return {ZipStatus::NotAnArchive, name + QStringLiteral(": ") + QString::fromUtf8(zip_strerror(za))};
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            return {ZipStatus::BadEntry, name};
        // An entry with no stated size counts as too large; the limit 1 << 30 is 1073741824 bytes.
        if (!(st.valid & ZIP_STAT_SIZE) || st.size > zip_uint64_t(TbsSkinUnZip::kMaxEntrySize))
            return {ZipStatus::TooLarge, name};

        // Names are compared in lower case because every entry lands in one folder: "A.txt" and
        // "sub/a.TXT" clash, and the detail names both entries.
        const QString key = file.toLower();
        if (seen.contains(key))
            return {ZipStatus::BadEntry, seen.value(key) + QStringLiteral(", ") + name};
        seen.insert(key, name);
        out->append({index, file, st.size});
    }
    return {};
}

// Streams one planned entry into a temporary file beside the target, counting the bytes against
// the size plan recorded, then renames the file onto its flat name.
ZipResult extractOne(zip_t *za, const Planned &p, const QString &folder)
{
    zip_file_t *zf = zip_fopen_index(za, p.index, 0);
    if (!zf)
        return {ZipStatus::NotAnArchive, p.fileName + QStringLiteral(": ") + QString::fromUtf8(zip_strerror(za))};

    // A temporary file is made with O_EXCL and renamed over the target, so a link that
    // already stands at the target is replaced rather than written through.
    QTemporaryFile tmp(folder + QStringLiteral("/.unzip-XXXXXX"));
    if (!tmp.open()) {
        zip_fclose(zf);
        return {ZipStatus::WriteFailed, tmp.fileTemplate() + QStringLiteral(": ") + tmp.errorString()};
    }
    char buf[65536];
    zip_uint64_t total = 0;
    ZipResult result;
    for (;;) {
        // A negative count is a read failure from libzip, reported as a data mismatch with its
        // message.
        const zip_int64_t n = zip_fread(zf, buf, sizeof buf);
        if (n < 0) {
            result = {
                ZipStatus::DataMismatch, p.fileName + QStringLiteral(": ") + QString::fromUtf8(zip_file_strerror(zf))};
            break;
        }
        if (n == 0)
            break;
        total += zip_uint64_t(n);
        // Stops as soon as the data passes the stated size, so no more than that is ever written.
        if (total > p.size) {
            result = {ZipStatus::DataMismatch, p.fileName};
            break;
        }
        // Straight to the file, so that a full disk gives its own reason.
        if (!base::writeAll(tmp.handle(), buf, n)) {
            result = {ZipStatus::WriteFailed,
                p.fileName + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno))};
            break;
        }
    }
    zip_fclose(zf);
    if (result.ok() && total != p.size)
        result = {ZipStatus::DataMismatch, p.fileName};
    if (!result.ok())
        return result;

    const QString target = folder + '/' + p.fileName;
    // A real folder at the target cannot be replaced by the file; a link there, even one to a
    // folder, is replaced by the rename.
    if (QFileInfo(target).isDir() && !QFileInfo(target).isSymLink())
        return {ZipStatus::WriteFailed, target};
    tmp.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    if (std::rename(QFile::encodeName(tmp.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
        return {ZipStatus::WriteFailed, target};
    // The file now stands under the target name, so tmp must not remove anything when it goes.
    tmp.setAutoRemove(false);
    return {};
}

} // namespace

// Opens the archive read-only and plans every entry, makes the folder only once the plan passes,
// then extracts in archive order. The first failure returns, and files already written stay.
ZipResult TbsSkinUnZip::Unzip(const QString &archive, const QString &folder)
{
    if (archive.isEmpty() || folder.isEmpty())
        return {ZipStatus::NoInput, {}};
    if (!QFileInfo(archive).isFile())
        return {ZipStatus::CannotOpen, archive};
    int err = 0;
    Archive za(zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &err));
    if (!za) {
        zip_error_t e;
        zip_error_init_with_code(&e, err);
        const QString text = QString::fromUtf8(zip_error_strerror(&e));
        zip_error_fini(&e);
        // Open and read errors mean the file itself could not be read; any other error means it is
        // not a usable archive.
        return {err == ZIP_ER_OPEN || err == ZIP_ER_READ ? ZipStatus::CannotOpen : ZipStatus::NotAnArchive,
            archive + QStringLiteral(": ") + text};
    }
    QList<Planned> entries;
    if (ZipResult r = plan(za.get(), &entries); !r.ok())
        return r;
    if (!QDir().mkpath(folder))
        return {ZipStatus::WriteFailed, folder};
    for (const Planned &p : entries) {
        if (ZipResult r = extractOne(za.get(), p, folder); !r.ok())
            return r;
    }
    return {};
}
