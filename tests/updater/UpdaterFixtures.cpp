/*
 * Implements the helpers the updater tests share. UpdateFolder writes a package zip into a client
 * program folder, takes a snapshot of everything an install may change, and reads or deletes the
 * Version row of the client's SysParams through db::Connection. SmallDisk mounts a size-limited
 * tmpfs for the object's life and can fill it to the last byte. noise and manifest build package
 * contents: bytes that do not compress, and Update.xml text.
 */
#include "tests/updater/UpdaterFixtures.h"

#include "platform/db/Connection.h"
#include "platform/db/DatabaseKey.h"
#include "platform/db/Recordset.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <sys/mount.h>
#include <sys/statvfs.h>

namespace updater_testing {

void UpdateFolder::writePackage(const QList<testing_support::ZipEntry> &entries, const QByteArray &manifestText,
    const QString &packageName, const QByteArray &manifestName) const
{
    QList<testing_support::ZipEntry> all = entries;
    // The manifest goes after the given entries. Its name is a parameter so a test can give it
    // another case or name.
    if (!manifestText.isEmpty())
        all.append({.name = manifestName, .data = manifestText});
    if (!testing_support::writeZip(file(packageName), all))
        throw std::runtime_error("cannot write the package");
}

QMap<QString, QByteArray> UpdateFolder::snapshot() const
{
    QMap<QString, QByteArray> files;
    // Hidden and system entries are included so that nothing an install writes escapes the
    // comparison. Symlinks are not followed, because FollowSymlinks is not set.
    QDirIterator it(
        path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        const QString rel = p.mid(path().size() + 1);
        // The Temp prefix is matched with case, so any entry whose name starts with Temp is
        // dropped too. Tavinor.* is matched without case, which leaves out the package in any
        // spelling.
        if (rel.startsWith(QLatin1String("Temp")) || rel.startsWith(QLatin1String("Tavinor."), Qt::CaseInsensitive))
            continue;
        const QFileInfo info(p);
        // The link is tested before isDir, because isDir follows links and would record a link to
        // a folder as a folder.
        if (info.isSymLink()) {
            files.insert(rel, "->" + info.symLinkTarget().toUtf8());
        } else if (info.isDir()) {
            // A folder is kept as a key with a trailing "/", so an empty folder counts and cannot
            // be mistaken for a file of the same name.
            files.insert(rel + '/', {});
        } else {
            QFile f(p);
            f.open(QIODevice::ReadOnly);
            files.insert(rel, f.readAll());
        }
    }
    return files;
}

QString UpdateFolder::version() const
{
    db::Connection conn;
    // The two failures return different texts, so a failed comparison shows which step went wrong.
    if (!conn.open(databaseFile(), db::databasePassword()))
        return QStringLiteral("<cannot open>");
    db::Recordset rs;
    if (!rs.open(conn, QStringLiteral("select ParamValue from SysParams where ParamKey='Version'")) || rs.isEmpty())
        return QStringLiteral("<none>");
    return rs.field(0).asString();
}

void UpdateFolder::removeVersionRow() const
{
    db::Connection conn;
    if (!conn.open(databaseFile(), db::databasePassword())
        || conn.execute(QStringLiteral("delete from SysParams where ParamKey='Version'")) < 0)
        throw std::runtime_error("cannot remove the version row");
}

SmallDisk::SmallDisk(const QString &at, const QByteArray &size) : m_path(QFile::encodeName(at))
{
    // mount needs root. When it fails, m_mounted stays false and the folder is left as it was.
    m_mounted = ::mount("tmpfs", m_path.constData(), "tmpfs", 0, "size=" + size) == 0;
}

SmallDisk::~SmallDisk()
{
    // The detach flag unmounts even while a test still holds files open inside.
    if (m_mounted)
        ::umount2(m_path.constData(), MNT_DETACH);
}

qint64 SmallDisk::free() const
{
    struct statvfs fs;
    // f_bavail counts blocks free to unprivileged users, times the block size. A failed statvfs
    // reads as 0 bytes.
    return ::statvfs(m_path.constData(), &fs) == 0 ? qint64(fs.f_bavail) * qint64(fs.f_frsize) : 0;
}

void SmallDisk::fill(const QString &path) const
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw std::runtime_error("cannot fill the disk");
    const QByteArray chunk(1 << 16, 'x');
    // The loop writes 65536-byte chunks until one is short, then halves the size down to 1, so the
    // last free bytes are taken too. That is 17 sizes in all. Unbuffered makes each write reach
    // the file system at once, so a short write means the disk is full.
    for (qsizetype size = chunk.size(); size > 0; size /= 2) {
        while (f.write(chunk.constData(), size) == size) { }
    }
}

QByteArray noise(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // A xorshift generator with shifts 13, 17 and 5. It keeps the low byte of each step, and its
    // fixed seed gives the same bytes on every run.
    quint32 x = 2463534242u;
    for (char &b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = char(x);
    }
    return bytes;
}

QByteArray manifest(const QString &version, const QList<QPair<QString, QString>> &files, bool withFiles)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<update><version>")
        + version.toHtmlEscaped() + QStringLiteral("</version>");
    // With withFiles false there is no <files> element at all. An empty list instead gives an
    // empty <files></files>.
    if (withFiles) {
        xml += QStringLiteral("<files>");
        for (const auto &[name, path] : files)
            xml += QStringLiteral("<file name=\"%1\" path=\"%2\"/>").arg(name.toHtmlEscaped(), path.toHtmlEscaped());
        xml += QStringLiteral("</files>");
    }
    xml += QStringLiteral("</update>\n");
    return xml.toUtf8();
}

} // namespace updater_testing
