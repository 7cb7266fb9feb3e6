/*
 * Stores fetched courseware packages and composed papers so that each database row always has its
 * file. presence checks the CswFiles row; prepare reads the header and works out the target path;
 * place moves any older package aside to ".old" and the new one into the target; commit replaces
 * the row in one transaction, and undo moves both files back when it fails. PackageBatch places
 * several packages before a shared disk flush, and then each row commits on its own.
 */
#include "client/package/PackageStore.h"

#include "client/data/Common.h"
#include "client/data/DataInterface.h"
#include "client/data/Global.h"
#include "client/package/CswPackage.h"
#include "platform/base/Clock.h"
#include "platform/base/JetDate.h"
#include "platform/base/PathText.h"
#include "platform/base/ProgramDir.h"
#include "platform/base/SafePath.h"
#include "platform/db/Connection.h"
#include "platform/db/InsertRow.h"
#include "platform/db/Recordset.h"
#include "platform/db/SqlText.h"
#include "platform/db/Transaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

const QString kCoursewareLog = QStringLiteral("downloadcsw.log");
const QString kSaveError = QStringLiteral("*****************SaveToDb异常：");

// rename(2) replaces an existing target in one step; QFile::rename would refuse.
bool replaceFile(const QString &from, const QString &to)
{
    // The result is only true or false; errno is not read, so callers can do no more than log the
    // failure.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Day numbers closer than a millisecond are the same date-time.
bool sameDay(double a, double b)
{
    // A day number counts days, so 1/86400000 is one millisecond and the bound is half a
    // millisecond either way: values 0.4 ms apart match, values 0.6 ms apart do not.
    return std::fabs(a - b) < 0.5 / 86400000.0;
}

} // namespace

PackageStore::PackageStore(std::function<db::Connection &()> connection, const QString &userId)
    : m_connection(std::move(connection)), m_userId(userId)
{
}

std::optional<PackageStore::Presence> PackageStore::presence(ICommon &data, const CoursewareListing &listed) const
{
    db::Recordset *rs
        = data.GetDataSet(QStringLiteral("select FileId, ReplaceDate from CswFiles where FileId='%1' and UserId='%2'")
                              .arg(db::sqlEscaped(listed.fileId), db::sqlEscaped(m_userId)));
    // A null recordset means the query itself failed, which is different from the user simply not
    // having the package.
    if (!rs)
        return std::nullopt;
    if (rs->isEmpty())
        return Presence::Absent;
    // A stored package that the list does not mark as replaced counts as current, whatever dates
    // it holds.
    if (!listed.replaced)
        return Presence::Current;
    rs->first();
    const double storedDate = rs->field(QStringLiteral("ReplaceDate")).asFloat(); // null reads as 0
    const QDateTime date = base::parseDateText(listed.replaceDate);
    if (!date.isValid()) {
        // One unreadable date keeps its stored copy; it must not hold back the items after it.
        WriteLog(QStringLiteral("error.log"), QStringLiteral("DownloadKejian"),
            QStringLiteral("'%1' is not a valid date and time (FileId %2)").arg(listed.replaceDate, listed.fileId));
        return Presence::Current;
    }
    // The listed replace date is converted to a day number and compared with the stored one; any
    // other date means a newer copy, so the package is fetched again.
    return sameDay(storedDate, base::toJetDay(date)) ? Presence::Current : Presence::Outdated;
}

PackageStore::Outcome PackageStore::prepare(
    const CoursewareListing &listed, const QString &packageFile, CoursewarePlacement &p)
{
    p.listed = listed;
    p.package = packageFile;
    {
        QFile package(packageFile);
        if (!package.open(QIODevice::ReadOnly)) {
            WriteLog(kCoursewareLog, kSaveError, package.errorString() + kCrLf);
            return Outcome::Failed;
        }
        // The size recorded in the row is the size of the fetched file as it lies on the disk.
        p.fileSize = package.size();
        const CswResult header = ReadCswFileInfo(package, p.info);
        if (!header) {
            WriteLog(kCoursewareLog, kSaveError, header.error + kCrLf);
            return Outcome::Failed;
        }
    }

    p.name = listed.fileName;
    // "@" in the listed name separates folders, so "u1@lesson" becomes "u1\lesson".
    p.name.replace('@', '\\');
    p.relative = QStringLiteral("csw\\") + g_CurUserId.get() + QLatin1Char('\\') + QString::number(p.info.cSubject)
        + QStringLiteral("\\cswfiles\\") + p.name;
    if (base::pathExtension(p.name).toLower() != QLatin1String(".mer"))
        p.relative += QStringLiteral(".csw");
    // The name comes from the list, so the whole relative path is checked before any folder is
    // made for it.
    if (!base::isSafeRelativeName(p.relative)) {
        WriteLog(kCoursewareLog, kSaveError, QStringLiteral("refused path ") + base::printableName(p.relative) + kCrLf);
        return Outcome::Failed;
    }
    const qsizetype cut = p.relative.lastIndexOf(QLatin1Char('\\'));
    // cut splits the folder part from the file name: the folder is resolved below the program
    // folder, while the file name goes through that folder's FolderNames, so a name that differs
    // only in case lands on the existing file.
    const QString folder = base::programPath(p.relative.left(cut));
    // A student's folder holds the packages of years: it is listed only when it first comes up.
    p.target = m_folders.try_emplace(folder, folder).first->second.place(p.relative.mid(cut + 1));
    p.aside = p.target + QStringLiteral(".old");
    if (!QDir().mkpath(QFileInfo(p.target).absolutePath())) {
        WriteLog(kCoursewareLog, kSaveError, QStringLiteral("cannot create the folder of ") + p.relative + kCrLf);
        return Outcome::Failed;
    }

    // A date that cannot be parsed refuses the row before anything is moved, and is reported as
    // RowRefused, the same way as a row the database refuses.
    p.fileDate = base::parseDateText(p.info.cDate);
    if (!p.fileDate.isValid()) {
        logRowRefused(p, QStringLiteral("'%1' is not a valid date and time").arg(p.info.cDate));
        return Outcome::RowRefused;
    }
    // An empty replace date leaves p.replaceDate a null QVariant, so the row stores null.
    if (!listed.replaceDate.isEmpty()) {
        const QDateTime d = base::parseDateText(listed.replaceDate);
        if (!d.isValid()) {
            logRowRefused(p, QStringLiteral("'%1' is not a valid date and time").arg(listed.replaceDate));
            return Outcome::RowRefused;
        }
        p.replaceDate = d;
    }
    return Outcome::Stored;
}

void PackageStore::logRowRefused(const CoursewarePlacement &p, const QString &message)
{
    const TCswFileInfo &info = p.info;
    // The log record holds the relative path, then the header's date, grade, subject, column and
    // version joined by " = ", then the reason.
    WriteLog(kCoursewareLog, QStringLiteral("***************课件写入数据表异常："),
        p.relative + kCrLf + info.cDate + QStringLiteral(" = ") + QString::number(info.cGrade) + QStringLiteral(" = ")
            + QString::number(info.cSubject) + QStringLiteral(" = ") + QString::number(info.cColume)
            + QStringLiteral(" = ") + QString::number(info.cVersion) + QStringLiteral(" = ") + kCrLf + message);
}

bool PackageStore::place(CoursewarePlacement &p)
{
    QFile::remove(p.aside); // left by a run that ended in between
    // hadOlder decides what undo restores and whether commit waits for the disk.
    p.hadOlder = QFileInfo::exists(p.target);
    if (p.hadOlder && !replaceFile(p.target, p.aside)) {
        WriteLog(kCoursewareLog, kSaveError, QStringLiteral("cannot write ") + p.relative + kCrLf);
        return false;
    }
    if (!replaceFile(p.package, p.target)) {
        // The older file goes back to its place, because its row still names it; whether that
        // restore succeeded is not checked.
        if (p.hadOlder)
            replaceFile(p.aside, p.target);
        WriteLog(kCoursewareLog, kSaveError, QStringLiteral("cannot write ") + p.relative + kCrLf);
        return false;
    }
    return true;
}

void PackageStore::undo(const CoursewarePlacement &p)
{
    // The new package returns to where it lay before it was placed, so the same file can be placed
    // again; neither rename is checked.
    replaceFile(p.target, p.package);
    if (p.hadOlder)
        replaceFile(p.aside, p.target);
}

PackageStore::Outcome PackageStore::commit(CoursewarePlacement &p)
{
    const CoursewareListing &listed = p.listed;
    const TCswFileInfo &info = p.info;
    db::Connection &cnn = m_connection();
    db::Transaction tx(cnn);
    if (!tx.begun()) {
        // The package is already in place, so even a transaction that never began must take it
        // back.
        undo(p);
        WriteLog(kCoursewareLog, kSaveError, tx.begun().error() + kCrLf);
        return Outcome::Failed;
    }
    // The old row goes by user and file id alone: a package whose header changed grade,
    // version or column must not leave its old row behind to be matched every run.
    if (cnn.execute(QStringLiteral("delete from CswFiles where UserId=:UserId and FileId=:FileId"),
            {{QStringLiteral("UserId"), m_userId}, {QStringLiteral("FileId"), listed.fileId}})
        < 0) {
        // The error text is read before the rollback, which could replace it.
        const QString message = cnn.lastError();
        tx.rollback();
        undo(p);
        WriteLog(QStringLiteral("error.log"), QString(),
            QStringLiteral("delete 记录") + m_userId + QStringLiteral(" : ") + info.cFileId + QStringLiteral(" : ")
                + message);
        return Outcome::RowRefused;
    }
    // Versions of 1 or below, 0 included, are stored as null.
    const QVariant version = listed.fileVersion > 1 ? QVariant(listed.fileVersion) : QVariant();
    const db::Params params {
        {QStringLiteral("UserId"), m_userId},
        {QStringLiteral("FileId"), listed.fileId},
        {QStringLiteral("FileDate"), p.fileDate},
        {QStringLiteral("Grade"), int(info.cGrade)},
        {QStringLiteral("Subject"), int(info.cSubject)},
        {QStringLiteral("ColumnType"), int(info.cColume)},
        {QStringLiteral("CourceID"), info.cCourceID},
        {QStringLiteral("Version"), int(info.cVersion)},
        {QStringLiteral("Title"), info.cTitle},
        {QStringLiteral("FileSize"), p.fileSize},
        {QStringLiteral("DownLoadTime"), base::now()},
        {QStringLiteral("FileName"), p.name},
        {QStringLiteral("LocalFileName"), p.relative},
        {QStringLiteral("FTPDownDate"), listed.downDate},
        {QStringLiteral("PublishDate"), listed.publishDate},
        {QStringLiteral("ReplaceDate"), p.replaceDate},
        {QStringLiteral("cswFileVersion"), version},
        {QStringLiteral("CStatus"), 0},
    };
    if (db::insertRow(cnn, QStringLiteral("CswFiles"), params) < 0) {
        const QString message = cnn.lastError();
        // The rollback also restores the deleted old row, and undo brings back the file that row
        // names.
        tx.rollback();
        undo(p);
        logRowRefused(p, message);
        return Outcome::RowRefused;
    }
    // Only a package that replaced an older one waits for the disk: the older one goes only
    // with its row gone for good and on the disk. Inside a transaction still open, or where the
    // disk did not take the row, it stays aside, where the next placement here clears it.
    if (const db::Result done = p.hadOlder ? tx.commitToDisk() : tx.commit(); !done) {
        undo(p);
        WriteLog(kCoursewareLog, kSaveError, done.error() + kCrLf);
        return Outcome::Failed;
    }
    // The older file is deleted only once the commit is known to be on the disk; otherwise it
    // stays aside and whatever notOnDisk reports is logged.
    if (tx.durable())
        QFile::remove(p.aside);
    else if (!tx.notOnDisk().isEmpty())
        WriteLog(kCoursewareLog, kSaveError, p.relative + QStringLiteral(": ") + tx.notOnDisk() + kCrLf);
    return Outcome::Stored;
}

PackageStore::Outcome PackageStore::commitPaper(
    qint32 code, const QString &fingerKey, const TAQuesInfo &questions, const db::Params &paper)
{
    const QString errorLog = QStringLiteral("error.log");
    db::Connection &cnn = m_connection();
    db::Transaction tx(cnn);
    if (!tx.begun()) {
        WriteLog(errorLog, kSaveError, tx.begun().error() + kCrLf);
        return Outcome::Failed;
    }
    // Question rows go in first; a refused one is logged and the loop goes on, so a paper can be
    // stored with fewer questions than it was given.
    for (const TQuesInfo &q : questions) {
        const db::Params params {
            {QStringLiteral("EP_Code"), code},
            {QStringLiteral("EQ_Code"), q.EQ_Code},
            {QStringLiteral("Epeq_Serial"), q.Epeq_Serial},
            {QStringLiteral("Epeq_Point"), q.Epeq_Point},
            {QStringLiteral("EQ_FtpPath"), q.EQ_FtpPath},
            {QStringLiteral("EQ_FtpFileName"), q.EQ_FtpFileName},
            {QStringLiteral("LocalFileName"), q.LocalFileName},
        };
        if (db::insertRow(cnn, QStringLiteral("PaperQuestion"), params) < 0)
            WriteLog(errorLog, QStringLiteral("insert into-PaperQuestion"), cnn.lastError());
    }
    if (db::insertRow(cnn, QStringLiteral("Papers"), paper) < 0) {
        const QString message = cnn.lastError();
        // The rollback also drops the question rows already inserted, so nothing of the paper is
        // stored.
        tx.rollback();
        WriteLog(errorLog, QStringLiteral("***************SaveToPapers："),
            kCrLf + fingerKey + QStringLiteral(" = ") + kCrLf + message);
        return Outcome::RowRefused;
    }
    if (const db::Result done = tx.commit(); !done) {
        WriteLog(errorLog, kSaveError, done.error() + kCrLf);
        return Outcome::Failed;
    }
    return Outcome::Stored;
}

// ---------------------------------------------------------------------------------------

bool PackageBatch::add(CoursewarePlacement p)
{
    // A place taken twice in one batch would put the first one's older package out of reach.
    const bool taken = std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry &e) {
        // Three clashes are refused: the same target; a new target that is an earlier entry's
        // aside, where the earlier older file waits; and an earlier target that is this entry's
        // aside. Papers are never compared.
        return e.courseware
            && (e.courseware->target == p.target || e.courseware->aside == p.target || e.courseware->target == p.aside);
    });
    if (taken)
        return false;
    Entry e;
    e.file = p.target;
    e.relative = p.relative;
    // file and relative are copied before p is moved into the entry.
    e.courseware = std::move(p);
    m_entries.push_back(std::move(e));
    return true;
}

void PackageBatch::addPaper(const QString &file, const QString &relative)
{
    // A paper entry has no placement of its own; place() marks it as placed as it is.
    Entry e;
    e.file = file;
    e.relative = relative;
    m_entries.push_back(std::move(e));
}

void PackageBatch::logCannotWrite(const Entry &e)
{
    // Courseware failures go to the download log, paper failures to error.log.
    WriteLog(e.courseware ? kCoursewareLog : QStringLiteral("error.log"), kSaveError,
        QStringLiteral("cannot write ") + e.relative + kCrLf);
}

void PackageBatch::place(const Flush &flush)
{
    const auto overOlder = [](const Entry &e) {
        // An entry is over an older file when its target already exists and its own bytes are not
        // known to be on the disk.
        return e.courseware && !e.courseware->durable && QFileInfo::exists(e.courseware->target);
    };
    // The older row names the place until the newer row commits, so a package goes over an
    // older one only with its bytes on the disk; a new place is named by nothing before the
    // flush below.
    if (std::any_of(m_entries.begin(), m_entries.end(), overOlder) && flush(base::programPath(QStringLiteral("csw")))) {
        for (Entry &e : m_entries) {
            if (e.courseware)
                e.courseware->durable = true;
        }
    }
    const Entry *first = nullptr;
    for (Entry &e : m_entries) {
        if (!e.courseware)
            e.placed = true; // composed at its place
        else if (overOlder(e))
            logCannotWrite(e);
        else
            e.placed = m_store.place(*e.courseware);
        if (e.placed && !first)
            first = &e;
    }
    // A commit does not wait for the disk, so the files and their folder entries reach it
    // first: a row that outlives a power cut always finds its file whole.
    if (first && !flush(QFileInfo(first->file).absolutePath())) {
        for (Entry &e : m_entries) {
            if (!e.placed)
                continue;
            if (e.courseware)
                PackageStore::undo(*e.courseware);
            logCannotWrite(e);
            e.placed = false;
        }
    }
}
