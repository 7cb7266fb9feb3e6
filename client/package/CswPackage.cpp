/*
 * Unpacks a package stream into a folder. The header's file id becomes a subfolder and sets the
 * current grade, subject, column and file id in the globals. Each entry is then either skipped
 * because its name would leave that folder, written through a ReplacingFile that is committed only
 * after all of its content, or, for .xml entries when a buffer is given, read into memory.
 * CswUnpacked reads the whole body first, holding entries in memory up to kMaxInMemory and
 * indexing them by exact and case-folded name for find, then writes them on a background thread
 * that waitForFiles and the destructor join. Past that bound it writes what it holds and streams
 * the rest straight to files.
 */
#include "client/package/CswPackage.h"

#include "client/data/Common.h"
#include "client/data/Global.h"
#include "platform/base/ProgramDir.h"
#include "platform/base/SafePath.h"
#include "platform/compose/PackageReader.h"
#include "platform/compose/ReplacingFile.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <functional>

using base::fileSystemPath;

namespace {

// Caps the up-front reservation for an XML entry, so a large stated size reserves at most 64 MiB
// before any content arrives; larger content still grows as it is appended.
constexpr qint64 kMaxXmlReserve = 64 * 1024 * 1024;

void logRefusedName(const QString &what, const QString &name)
{
    WriteLog(QStringLiteral("error.log"), QStringLiteral("UnpackCswPackage"),
        QStringLiteral("跳过不安全的%1：").arg(what) + base::printableName(name));
}

// An entry's name joined below the unpack folder; empty for a name that must not be written.
QString joinedEntry(const QString &folder, const QString &name)
{
    const QString joined = base::safeJoin(folder, name);
    // The prefix test with the slash also refuses a join that lands on the folder itself or on a
    // sibling: for folder "/a/b", "/a/bc/x" is refused.
    if (joined.isEmpty() || !joined.startsWith(folder + QLatin1Char('/')))
        return {};
    return joined;
}

// Where a joined entry goes: into an existing folder or file whose name differs only in
// case, as every stored path is found without case (base::programPath).
QString entryPath(const QString &folder, const QString &joined)
{
    // joined starts with folder and a slash, so for "/u/pkg" and "/u/pkg/img/a.png" the relative
    // part is "img/a.png".
    return base::resolvePath(folder, joined.mid(folder.size() + 1));
}

void setCurrentItem(const TCswFileInfo &info)
{
    // The grade sits inside the guarded user record, so it is edited in place under the lock
    // instead of the whole record being replaced.
    g_UserInfo.update([&](TUserInfo &u) { u.g_grade = info.cGrade; });
    g_CurSubject = info.cSubject;
    g_CurColumn = info.cColume;
    g_CurFileId.set(info.cFileId);
}

// Reads the header and the body's start; the folder the entries go to in *target.
CswResult openPackage(compose::PackageReader &reader, const QString &folder, QString *target)
{
    TCswFileInfo info;
    if (auto r = reader.readHeader(info); !r)
        return r;
    QString t = fileSystemPath(folder);
    if (!info.cFileId.isEmpty()) {
        if (!base::isSafeRelativeName(info.cFileId)) {
            logRefusedName(QStringLiteral("包文件号"), info.cFileId);
            return CswResult::failure(QStringLiteral("the package's file id \"%1\" would leave its folder")
                                          .arg(base::printableName(info.cFileId)));
        }
        // Backslashes become separators, so an id "c\d" is the subfolder c/d, after the check
        // above kept it inside the folder.
        t = base::resolvePath(t, QString(info.cFileId).replace('\\', '/'));
    }
    *target = QDir::cleanPath(t);
    // The globals change before the body is read, so they stay set even if unpacking fails later.
    setCurrentItem(info);
    return reader.openBody();
}

bool isXmlEntry(const QString &joined)
{
    return joined.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive);
}

// Writes one entry from its pieces under a temporary name and puts it in place.
CswResult writeEntry(const QString &path, const std::function<CswResult(compose::ReplacingFile &)> &fill)
{
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir))
        return CswResult::failure(QStringLiteral("cannot create the folder \"%1\"").arg(dir));
    compose::ReplacingFile file(path);
    if (!file.open())
        return CswResult::failure(file.errorString());
    if (auto r = fill(file); !r)
        return file.errorString().isEmpty() ? r : CswResult::failure(file.errorString());
    if (!file.commit())
        return CswResult::failure(file.errorString());
    return CswResult::success();
}

CswResult writeBytes(const QString &target, const QString &joined, const QByteArray &bytes)
{
    const QString path = entryPath(target, joined);
    return writeEntry(path, [&](compose::ReplacingFile &file) {
        return file.write(bytes) ? CswResult::success()
                                 : CswResult::failure(QStringLiteral("cannot write \"%1\"").arg(path));
    });
}

// The entry's content into memory; `reserve` is what its stated size may claim up front.
CswResult readBytes(compose::PackageReader &reader, qint64 reserve, QByteArray &out)
{
    QByteArray content;
    content.reserve(qsizetype(reserve));
    auto r = reader.readContent([&](QByteArrayView piece) {
        content.append(piece);
        return true;
    });
    // out is replaced only on success, so a failed read leaves the caller's buffer as it was.
    if (r)
        out = std::move(content);
    return r;
}

CswResult readXml(compose::PackageReader &reader, qint64 size, QByteArray &xml)
{
    return readBytes(reader, std::min(size, kMaxXmlReserve), xml);
}

// One entry whose name and size were just read: refused, to xml, or straight to its file.
CswResult unpackEntry(
    compose::PackageReader &reader, const QString &target, const QString &name, qint64 size, QByteArray *xml)
{
    const QString joined = joinedEntry(target, name);
    if (joined.isEmpty()) {
        logRefusedName(QStringLiteral("文件名"), name);
        // A refused name is skipped, not fatal, so the remaining entries still unpack.
        return reader.skipContent();
    }
    const QString path = entryPath(target, joined);
    // Each captured .xml entry replaces what xml held, so the last one in the package wins.
    if (xml && isXmlEntry(joined)) {
        // Its folder is made all the same.
        const QString dir = QFileInfo(path).absolutePath();
        if (!QDir().mkpath(dir))
            return CswResult::failure(QStringLiteral("cannot create the folder \"%1\"").arg(dir));
        return readXml(reader, size, *xml);
    }
    return writeEntry(path, [&](compose::ReplacingFile &file) {
        return reader.readContent(
            [&](QByteArrayView piece) { return file.write(piece); }, QStringLiteral("cannot write \"%1\"").arg(path));
    });
}

// The entries from the given one on, and the body's end.
CswResult unpackEntries(compose::PackageReader &reader, int from, const QString &target, QByteArray *xml)
{
    // from lets CswUnpacked::open resume after the entries it already handled; finish runs only
    // after all fileNum entries.
    for (int i = from; i < reader.fileNum(); ++i) {
        QString name;
        qint64 size = 0;
        if (auto r = reader.nextEntry(name, size); !r)
            return r;
        if (auto r = unpackEntry(reader, target, name, size, xml); !r)
            return r;
    }
    return reader.finish();
}

CswResult unpack(QIODevice &stream, const QString &folder, QByteArray *xml)
{
    compose::PackageReader reader(stream);
    QString target;
    if (auto r = openPackage(reader, folder, &target); !r)
        return r;
    return unpackEntries(reader, 0, target, xml);
}

} // namespace

CswResult ReadCswFileInfo(QIODevice &stream, TCswFileInfo &info)
{
    // Reads only the header; unlike the unpack paths it leaves the globals alone.
    compose::PackageReader reader(stream);
    return reader.readHeader(info);
}

CswResult UnpackCswPackage(QIODevice &stream, const QString &folder)
{
    // Without a buffer every .xml entry is written to its file like any other.
    return unpack(stream, folder, nullptr);
}

CswResult UnpackCswPackageToStream(QIODevice &stream, const QString &folder, QByteArray &xml)
{
    return unpack(stream, folder, &xml);
}

CswUnpacked::~CswUnpacked()
{
    // Blocks until the background writes end, because that thread reads this object's members.
    waitForFiles();
}

CswResult CswUnpacked::open(QIODevice &stream, const QString &folder, QByteArray &xml)
{
    compose::PackageReader reader(stream);
    if (auto r = openPackage(reader, folder, &m_target); !r)
        return r;
    std::vector<Entry> entries;
    qint64 held = 0;
    for (int i = 0; i < reader.fileNum(); ++i) {
        QString name;
        qint64 size = 0;
        if (auto r = reader.nextEntry(name, size); !r)
            return r;
        const QString joined = joinedEntry(m_target, name);
        if (joined.isEmpty()) {
            logRefusedName(QStringLiteral("文件名"), name);
            if (auto r = reader.skipContent(); !r)
                return r;
            continue;
        }
        if (isXmlEntry(joined)) {
            if (auto r = readXml(reader, size, xml); !r)
                return r;
            // Only the XML entry's folder is kept to be made; its content is in xml, and find
            // never returns it.
            entries.push_back({joined.mid(m_target.size() + 1), {}, true});
            continue;
        }
        // Held bytes plus this entry's stated size: the first entry that would cross the bound
        // switches to writing.
        if (held + size > kMaxInMemory) {
            // Too large to hold: what was read goes to its files, the rest straight there.
            for (const Entry &e : entries)
                if (auto r = writeHeld(e); !r)
                    return r;
            if (auto r = unpackEntry(reader, m_target, name, size, &xml); !r)
                return r;
            // Returns with m_entries empty and no thread started, so find finds nothing and no
            // background write is pending.
            return unpackEntries(reader, i + 1, m_target, &xml);
        }
        // Within kMaxInMemory, so the stated size may be reserved.
        QByteArray bytes;
        if (auto r = readBytes(reader, size, bytes); !r)
            return r;
        // Counts the bytes actually read, not the stated size.
        held += bytes.size();
        entries.push_back({joined.mid(m_target.size() + 1), std::move(bytes), false});
    }
    if (auto r = reader.finish(); !r)
        return r;

    // Set before the thread starts, since both the thread and find read m_entries.
    m_entries = std::move(entries);
    for (qsizetype k = 0; k < qsizetype(m_entries.size()); ++k) {
        const Entry &e = m_entries[size_t(k)];
        if (e.folderOnly)
            continue;
        // A later entry of the same name replaces the earlier one's file.
        m_exact.insert(e.relative, k);
        // A name that differs from an earlier one only in case takes its m_anyCase slot but keeps
        // its own m_exact one.
        m_anyCase.insert(e.relative.toCaseFolded(), k);
    }
    // The thread reads only what this object holds and no longer changes.
    m_files = std::async(std::launch::async, [this] {
        for (const Entry &e : m_entries)
            if (auto r = writeHeld(e); !r)
                return r;
        return CswResult::success();
    });
    return CswResult::success();
}

CswResult CswUnpacked::writeHeld(const Entry &e) const
{
    // For an XML entry only its folder is made, as unpackEntry does when it captures XML.
    const QString joined = m_target + QLatin1Char('/') + e.relative;
    if (!e.folderOnly)
        return writeBytes(m_target, joined, e.bytes);
    const QString dir = QFileInfo(entryPath(m_target, joined)).absolutePath();
    return QDir().mkpath(dir) ? CswResult::success()
                              : CswResult::failure(QStringLiteral("cannot create the folder \"%1\"").arg(dir));
}

const QByteArray *CswUnpacked::find(const QString &name) const
{
    // The same join and check as on unpacking, so a name that would leave the folder finds
    // nothing.
    const QString joined = joinedEntry(m_target, name);
    if (joined.isEmpty())
        return nullptr;
    const QString relative = joined.mid(m_target.size() + 1);
    qsizetype k = m_exact.value(relative, -1);
    if (k < 0)
        k = m_anyCase.value(relative.toCaseFolded(), -1);
    // The pointer stays valid while the object lives and open is not called again.
    return k < 0 ? nullptr : &m_entries[size_t(k)].bytes;
}

CswResult CswUnpacked::waitForFiles()
{
    if (m_files.valid()) {
        // get empties the future, so a second call skips this block and returns the stored
        // m_written without logging again.
        m_written = m_files.get();
        if (!m_written)
            WriteLog(QStringLiteral("error.log"), QStringLiteral("UnpackCswPackage"),
                m_target + QStringLiteral(": ") + m_written.error);
    }
    return m_written;
}
