#pragma once

#include "client/package/FolderNames.h"
#include "platform/compose/Compose3.h"
#include "platform/compose/CswFileInfo.h"
#include "platform/db/Params.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class ICommon;
namespace db {
class Connection;
}

// What the list says of one courseware package, as its row records it beside the header.
struct CoursewareListing {
    QString fileId;
    QString fileName; // relative name on the courseware root; "@" separates folders
    bool replaced = false; // listed as a newer copy of a package stored before
    QString replaceDate; // the service's text; empty for none
    qint32 fileVersion = 0; // recorded only above 1
    QDateTime downDate;
    QDateTime publishDate;
};

// One courseware package on its way to its place: where it lies, where it goes and what its
// row holds.
struct CoursewarePlacement {
    CoursewareListing listed;
    QString package; // where it lies until it is placed, and again when it is taken back
    QString name; // the listed name, "\" separators
    QString relative; // its place below the program folder, as its row names it
    QString target;
    QString aside; // the older package while the row is not committed
    TCswFileInfo info;
    qint64 fileSize = 0;
    QDateTime fileDate;
    QVariant replaceDate;
    bool durable = false; // its bytes are on the disk
    bool hadOlder = false;
};

// Where fetched packages are stored: a courseware package below the student's subject folder
// with its CswFiles row, a composed paper with its Papers and PaperQuestion rows. A file goes
// in place before the row that names it, and an older package only aside until the newer row
// is committed: whatever fails, the older row and its file stay together. Every failure is
// logged here; the caller counts.
class PackageStore {
public:
    enum class Outcome {
        Stored,
        Failed,
        RowRefused, // the database refused a row: a failed row write
    };

    // connection: the one the rows go through, asked for at the first row.
    PackageStore(std::function<db::Connection &()> connection, const QString &userId);

    enum class Presence {
        Absent,
        Current, // stored, and no newer copy listed
        Outdated, // stored, but listed as replaced on another date
    };
    // Whether the listed package is stored, as data finds it; nullopt when the check itself
    // failed (the database is gone).
    std::optional<Presence> presence(ICommon &data, const CoursewareListing &listed) const;

    // Reads the header of the package at packageFile and works out its place and row.
    Outcome prepare(const CoursewareListing &listed, const QString &packageFile, CoursewarePlacement &p);
    // Moves an older package aside and this one into its place; false (logged, nothing moved)
    // when that failed.
    bool place(CoursewarePlacement &p);
    // Takes a placed package back to where it lay and the older one back to its place.
    static void undo(const CoursewarePlacement &p);
    // Replaces the package's row by user and file id in one transaction; when that fails the
    // placement is undone. Only a package whose bytes and place are on the disk may commit.
    Outcome commit(CoursewarePlacement &p);

    // Writes a composed paper's question rows and its Papers row in one transaction; a
    // question row refused is logged and left out, a paper row refused stores nothing.
    Outcome commitPaper(qint32 code, const QString &fingerKey, const TAQuesInfo &questions, const db::Params &paper);

private:
    void logRowRefused(const CoursewarePlacement &p, const QString &message);

    std::function<db::Connection &()> m_connection;
    QString m_userId;
    std::map<QString, FolderNames> m_folders; // each listed once, for its first package
};

// Packages stored together pay for one flush of the disk: each is put in place, the flush
// covers them all, then each row commits on its own. A courseware package goes over an older
// one (whose row names that place until the newer row commits) only with its bytes on the
// disk; a flush that fails stores nothing of the batch.
class PackageBatch {
public:
    using Flush = std::function<bool(const QString &path)>;

    explicit PackageBatch(PackageStore &store) : m_store(store) { }

    // Adds a courseware package; false when its place, or the place its older one moves to, is
    // taken in this batch already: it waits for the next.
    bool add(CoursewarePlacement p);
    // Adds a paper composed at file (relative: as its row names it).
    void addPaper(const QString &file, const QString &relative);
    // The entry added last.
    int last() const { return int(m_entries.size()) - 1; }

    // Puts the courseware packages in place and brings the batch to the disk.
    void place(const Flush &flush);
    // Whether the entry is in place and on the disk, ready for its row.
    bool placed(int entry) const { return entry >= 0 && m_entries[entry].placed; }
    // Commits a placed courseware package's row.
    PackageStore::Outcome commit(int entry) { return m_store.commit(*m_entries[entry].courseware); }
    const CoursewarePlacement &courseware(int entry) const { return *m_entries[entry].courseware; }

private:
    struct Entry {
        std::optional<CoursewarePlacement> courseware; // none for a composed paper
        QString file;
        QString relative;
        bool placed = false;
    };
    static void logCannotWrite(const Entry &e);

    PackageStore &m_store;
    std::vector<Entry> m_entries;
};
