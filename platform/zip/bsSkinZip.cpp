/*
 * Creates a ZIP archive in two passes. First every input is checked for being a readable file
 * whose name no other input uses. Then each file is added under its bare file name, and the
 * archive is written out by zip_close.
 */
#include "platform/zip/bsSkinZip.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <zip.h>

using zipio::ZipResult;
using zipio::ZipStatus;

ZipResult TbsSkinZip::Zip(const QString &archive, const QStringList &files)
{
    if (archive.isEmpty() || files.isEmpty())
        return {ZipStatus::NoInput, {}};

    // Every file is checked first, so a bad list leaves no archive at all.
    QSet<QString> names;
    for (const QString &f : files) {
        const QFileInfo info(f);
        if (!info.isFile() || !info.isReadable())
            return {ZipStatus::CannotOpen, f};
        // Lower case because only the file name is stored, so "a/X.txt" and "b/x.TXT" would
        // collide.
        if (names.contains(info.fileName().toLower()))
            return {ZipStatus::BadEntry, info.fileName()};
        names.insert(info.fileName().toLower());
    }

    int err = 0;
    // With ZIP_TRUNCATE an existing archive's entries are dropped, but nothing reaches the disk
    // until zip_close.
    zip_t *za = zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za) {
        zip_error_t e;
        zip_error_init_with_code(&e, err);
        ZipResult r {ZipStatus::CannotOpen, archive + QStringLiteral(": ") + QString::fromUtf8(zip_error_strerror(&e))};
        zip_error_fini(&e);
        return r;
    }
    for (const QString &f : files) {
        zip_source_t *src = zip_source_file(za, QFile::encodeName(f).constData(), 0, -1);
        const QByteArray name = QFileInfo(f).fileName().toUtf8();
        if (!src || zip_file_add(za, name.constData(), src, ZIP_FL_ENC_UTF_8) < 0) {
            // A source that zip_file_add took belongs to the archive; only a source it refused is
            // freed here.
            if (src)
                zip_source_free(src);
            ZipResult r {ZipStatus::CannotOpen, f + QStringLiteral(": ") + QString::fromUtf8(zip_strerror(za))};
            zip_discard(za);
            return r;
        }
    }
    // libzip writes a temporary file and renames it over the archive only when complete.
    if (zip_close(za) < 0) {
        ZipResult r {ZipStatus::WriteFailed, archive + QStringLiteral(": ") + QString::fromUtf8(zip_strerror(za))};
        // When zip_close fails the handle stays open, so it is discarded here.
        zip_discard(za);
        return r;
    }
    return {};
}
