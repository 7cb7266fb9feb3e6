/*
 * Records the database work of one attempt as an ordered list of steps, serializes it to a
 * checksummed byte file and replays it on a connection. The recording methods only append a Step
 * to m_steps, holding a name and name/value pairs. toBytes and fromBytes round-trip the id, user,
 * answer file, content and steps. store then runs each step in order through the db helpers and
 * the file-local linkRemedy and markDone, stopping at the first failure.
 */
#include "client/papermodel/AttemptRows.h"

#include "client/data/Common.h"
#include "client/papermodel/UploadCounters.h"
#include "client/papermodel/WeekFileRow.h"
#include "platform/base/SafePath.h"
#include "platform/db/Connection.h"
#include "platform/db/InsertRow.h"
#include "platform/db/Recordset.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QIODevice>

namespace {

// The file starts with this, and ends with the SHA-256 of what lies between: a file cut short
// or overwritten by anything else is never taken for an attempt. A later format counts up the
// number.
const QByteArray kMagicName = QByteArrayLiteral("CorvelloAttempt");
// A file with a larger number fails the kMagic check in fromBytes and is reported by
// isLaterFormat.
constexpr int kFormat = 1;
// The name, the format number as text, then a newline: the exact header fromBytes requires.
const QByteArray kMagic = kMagicName + QByteArray::number(kFormat) + '\n';
// The size of a SHA-256 digest, the trailer toBytes appends.
constexpr int kHashBytes = 32;
// Fixed, so the stream encoding written by one Qt build reads the same in another.
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_0;

// The first pair with the name wins. An absent name gives an invalid QVariant, which reads as 0 or
// false in store for steps without those values.
QVariant valueOf(const db::Params &values, const QString &name)
{
    for (const auto &v : values) {
        if (v.first == name)
            return v.second;
    }
    return {};
}

// Sets TestID2 to the remedy attempt's id and clears IsUploaded on the first TestTrack row of the
// base test; a missing row is no failure.
db::Result linkRemedy(db::Connection &conn, const QString &baseTestId, const QString &testId)
{
    db::Recordset rs;
    if (!rs.open(conn, QStringLiteral("select * from TestTrack where TestID=:testid"),
            {{QStringLiteral("testid"), baseTestId}}))
        return db::Result::failureOf(rs);
    if (rs.isEmpty())
        return {};
    rs.first();
    if (!rs.edit() || !rs.setValue(QStringLiteral("TestID2"), testId) || !rs.setValue(QStringLiteral("IsUploaded"), 0)
        || !rs.post())
        return db::Result::failureOf(rs);
    return {};
}

// A paper that nothing names is no failure; a database error is.
db::Result markDone(db::Connection &conn, const QString &fileId, const QString &userId)
{
    const db::Params keys {{QStringLiteral("fileid"), fileId}, {QStringLiteral("userid"), userId}};
    // All-digit file ids update Papers; any other id updates CswFiles, and its homework rows are
    // also marked.
    const bool composed = IsAllDigits(fileId);
    const int n = conn.execute(composed
            ? QStringLiteral("Update Papers set CStatus=1 where FileID=:fileid and Userid=:userid")
            : QStringLiteral("Update CswFiles set CStatus=1 where FileID=:fileid and Userid=:userid"),
        keys);
    if (n < 0)
        return db::Result::failureOf(conn);
    // Zero rows updated, or a paper, ends here: homework is looked up only for a courseware file
    // that exists.
    if (n == 0 || composed)
        return {};
    db::Recordset rs;
    if (!rs.open(conn,
            QStringLiteral("select * from Homework where FileName in ((select FileName from CswFiles where "
                           "FileId=:fileid)) and Userid=:userid "),
            keys))
        return db::Result::failureOf(rs);
    // Each homework row naming the courseware's file for this user is set done; the first failing
    // edit ends the step with its error.
    for (rs.first(); !rs.eof(); rs.next()) {
        if (!rs.edit() || !rs.setValue(QStringLiteral("CStatus"), 1) || !rs.post())
            return db::Result::failureOf(rs);
    }
    return {};
}

} // namespace

QString PendingFolder(const QString &userId)
{
    // For example, user 42 gives csw\42\pending, relative to the program folder.
    return QStringLiteral("csw\\") + userId + QStringLiteral("\\pending");
}

bool TAttemptRows::namesAreSafe() const
{
    // The id is judged as the name it gets below PendingFolder. An empty id fails, while an empty
    // answerFile means none and passes.
    return !id.isEmpty() && base::isSafeRelativeName(PendingFolder(userId) + QLatin1Char('\\') + id)
        && (answerFile.isEmpty() || base::isSafeRelativeName(answerFile));
}

void TAttemptRows::insert(const QString &table, const db::Params &values, const QString &notStored)
{
    m_steps.append({Insert, table, values, notStored});
}

void TAttemptRows::countKnowledge(int subject, int knowledgeId, const QString &title, bool correct)
{
    // The title travels in name and the three counts in values, read back by valueOf in store.
    m_steps.append({Knowledge, title,
        {{QStringLiteral("subject"), subject}, {QStringLiteral("id"), knowledgeId},
            {QStringLiteral("correct"), correct}},
        {}});
}

void TAttemptRows::countAbility(int subject, int abilityIndex, bool correct)
{
    m_steps.append({Ability, {},
        {{QStringLiteral("subject"), subject}, {QStringLiteral("id"), abilityIndex},
            {QStringLiteral("correct"), correct}},
        {}});
}

void TAttemptRows::linkRemedy(const QString &baseTestId)
{
    m_steps.append({Link, baseTestId, {}, {}});
}

void TAttemptRows::markDone(const QString &fileId)
{
    m_steps.append({Done, fileId, {}, {}});
}

void TAttemptRows::recordWeekFile(int subject, const QString &errorFileName, const QDateTime &at)
{
    // The file name goes in name; the subject and time go in values.
    m_steps.append({WeekFile, errorFileName, {{QStringLiteral("subject"), subject}, {QStringLiteral("at"), at}}, {}});
}

QByteArray TAttemptRows::toBytes() const
{
    QByteArray payload;
    {
        // Scoped so the stream is finished writing into payload before it is hashed.
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(kStreamVersion);
        out << id << userId << answerFile << answerContent << qint32(m_steps.size());
        for (const Step &s : m_steps)
            out << s.kind << s.name << s.values << s.notStored;
    }
    // Layout: magic line, payload, then the 32-byte SHA-256 of the payload.
    return kMagic + payload + QCryptographicHash::hash(payload, QCryptographicHash::Sha256);
}

namespace {

// Whether the bytes start as the file of a format after this one.
bool isLaterFormat(const QByteArray &bytes)
{
    if (!bytes.startsWith(kMagicName))
        return false;
    // Searched from just after the name, so the number is the text between the name and the
    // newline. Without a newline the format is 0, never later.
    const qsizetype end = bytes.indexOf('\n', kMagicName.size());
    bool isNumber = false;
    const int format = end < 0 ? 0 : bytes.mid(kMagicName.size(), end - kMagicName.size()).toInt(&isNumber);
    return isNumber && format > kFormat;
}

} // namespace

std::optional<TAttemptRows> TAttemptRows::fromBytes(const QByteArray &bytes, bool *laterFormat)
{
    if (laterFormat)
        *laterFormat = isLaterFormat(bytes);
    // A header that is not exactly this format's, including a later one, yields nothing, as do
    // bytes too short to hold the magic and the hash.
    if (!bytes.startsWith(kMagic) || bytes.size() < kMagic.size() + kHashBytes)
        return std::nullopt;
    const QByteArray payload = bytes.mid(kMagic.size(), bytes.size() - kMagic.size() - kHashBytes);
    if (QCryptographicHash::hash(payload, QCryptographicHash::Sha256) != bytes.right(kHashBytes))
        return std::nullopt;
    QDataStream in(payload);
    in.setVersion(kStreamVersion);
    TAttemptRows rows;
    qint32 n = 0;
    in >> rows.id >> rows.userId >> rows.answerFile >> rows.answerContent >> n;
    // The loop stops early on a stream error; the count check after it catches the shortfall.
    for (qint32 i = 0; i < n && in.status() == QDataStream::Ok; ++i) {
        Step s;
        in >> s.kind >> s.name >> s.values >> s.notStored;
        // A kind outside the enum could not be stored, so the whole file is rejected.
        if (s.kind < Insert || s.kind > WeekFile)
            return std::nullopt;
        rows.m_steps.append(s);
    }
    // A read error, trailing bytes, a short step list or names that leave the program folder all
    // reject the file.
    if (in.status() != QDataStream::Ok || !in.atEnd() || rows.m_steps.size() != n || !rows.namesAreSafe())
        return std::nullopt;
    return rows;
}

db::Result TAttemptRows::store(db::Connection &conn) const
{
    // Values are looked up for every step; kinds that lack them get 0 or false and do not use
    // them.
    for (const Step &s : m_steps) {
        db::Result done;
        const int subject = valueOf(s.values, QStringLiteral("subject")).toInt();
        const int itemId = valueOf(s.values, QStringLiteral("id")).toInt();
        const bool correct = valueOf(s.values, QStringLiteral("correct")).toBool();
        switch (Kind(s.kind)) {
        case Insert: {
            const int n = db::insertRow(conn, s.name, s.values);
            // Zero rows inserted reports the step's own notStored text; a negative count reports
            // the connection's error.
            if (n < 1)
                done = n < 0 ? db::Result::failureOf(conn) : db::Result::failure(s.notStored);
            break;
        }
        case Knowledge:
            done = CountKnowledgeAttempt(conn, userId, subject, itemId, s.name, correct);
            break;
        case Ability:
            done = CountAbilityAttempt(conn, userId, subject, itemId, correct);
            break;
        case Link:
            // The file-scope helper, not the member of the same name; id is this attempt's own.
            done = ::linkRemedy(conn, s.name, id);
            break;
        case Done:
            done = ::markDone(conn, s.name, userId);
            break;
        case WeekFile:
            done = RecordWeekFile(conn, userId, subject, s.name, valueOf(s.values, QStringLiteral("at")).toDateTime());
            break;
        }
        // No rollback here: undoing the earlier steps is left to the caller's transaction.
        if (!done)
            return done;
    }
    return {};
}
