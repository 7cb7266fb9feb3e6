/*
 * Keeps the upload counters per student, subject and knowledge point or ability. countRow looks
 * the row up by its key, then either moves an existing row on through countAttempt or inserts a
 * first row built from the caller's values. A select or insert that fails returns a failure
 * carrying the reason. An existing row that will not take the edit is cancelled and only logged,
 * and the caller still gets success. The two public functions differ only in table, key columns
 * and the values of a first row.
 */
#include "client/papermodel/UploadCounters.h"

#include "client/data/Common.h"
#include "platform/db/Connection.h"
#include "platform/db/InsertRow.h"
#include "platform/db/Recordset.h"

#include <QVariant>

namespace {

// One more attempt, and one more correct one, on the counter row just read.
void countAttempt(db::Recordset &rs, bool correct, const QString &logTitle)
{
    // If the select matched more than one row, only the first is moved on.
    rs.first();
    // The chain stops at the first step that fails, so a refused edit writes nothing, and the
    // correct count is touched only when correct is set. Example: a row with TestCount 4 and
    // CorrectCount 2 becomes 5 and 3 after a correct answer, or 5 and 2 after a wrong one.
    // IsUploaded goes back to 0 either way.
    if (!rs.edit() || !rs.setValue(QStringLiteral("TestCount"), rs.field(QStringLiteral("TestCount")).asInteger() + 1)
        || !rs.setValue(QStringLiteral("IsUploaded"), 0)
        || (correct
            && !rs.setValue(QStringLiteral("CorrectCount"), rs.field(QStringLiteral("CorrectCount")).asInteger() + 1))
        || !rs.post()) {
        // The edit is cancelled and logged under logTitle with the recordset's error; the caller
        // is not told, so the attempt's save goes on.
        rs.cancel();
        WriteLog(QStringLiteral("error.log"), logTitle, rs.lastError());
    }
}

// The counter row of the select, or one inserted from values; a failure when neither could
// be had.
db::Result countRow(db::Connection &conn, const QString &select, const db::Params &keys, const QString &table,
    const db::Params &values, bool correct, const QString &logTitle, const QString &notStored)
{
    db::Recordset rs;
    // A select that cannot run is a failure carrying the recordset's error.
    if (!rs.open(conn, select, keys))
        return db::Result::failureOf(rs);
    if (!rs.isEmpty()) {
        countAttempt(rs, correct, logTitle);
        return {};
    }
    // With no row yet, insertRow gives a negative count on an error, reported from the connection,
    // and 0 when nothing was stored, reported as notStored.
    const int n = db::insertRow(conn, table, values);
    if (n < 0)
        return db::Result::failureOf(conn);
    if (n < 1)
        return db::Result::failure(notStored);
    return {};
}

} // namespace

// Keyed by subject, knowledge id and user; a first row stores the title with TestCount 1 and
// CorrectCount 1 or 0.
db::Result CountKnowledgeAttempt(
    db::Connection &conn, const QString &userId, int subject, int knowledgeId, const QString &title, bool correct)
{
    return countRow(conn,
        QStringLiteral("select * from KnowledgeToUpload where subject=:subject and KnowledgeId=:KnowledgeId and "
                       "UserID=:userid"),
        {{QStringLiteral("subject"), subject}, {QStringLiteral("KnowledgeId"), knowledgeId},
            {QStringLiteral("userid"), userId}},
        QStringLiteral("KnowledgeToUpload"),
        {{QStringLiteral("UserId"), userId}, {QStringLiteral("KnowledgeId"), knowledgeId},
            {QStringLiteral("Subject"), subject}, {QStringLiteral("Title"), title}, {QStringLiteral("TestCount"), 1},
            {QStringLiteral("CorrectCount"), correct ? 1 : 0}, {QStringLiteral("IsUploaded"), 0}},
        correct, QStringLiteral("SaveKnowledgeToUpload: "), QStringLiteral("a knowledge count was not stored"));
}

// As CountKnowledgeAttempt but keyed by ability index; a first row leaves AbilityName null.
db::Result CountAbilityAttempt(db::Connection &conn, const QString &userId, int subject, int abilityIndex, bool correct)
{
    return countRow(conn,
        QStringLiteral("select * from AbilityToUpload where subject=:subject and AbilityIndex=:AbilityIndex and "
                       "UserID=:userid"),
        {{QStringLiteral("subject"), subject}, {QStringLiteral("AbilityIndex"), abilityIndex},
            {QStringLiteral("userid"), userId}},
        QStringLiteral("AbilityToUpload"),
        {{QStringLiteral("UserId"), userId}, {QStringLiteral("Subject"), subject},
            {QStringLiteral("AbilityIndex"), abilityIndex}, {QStringLiteral("AbilityName"), QVariant()},
            {QStringLiteral("TestCount"), 1}, {QStringLiteral("CorrectCount"), correct ? 1 : 0},
            {QStringLiteral("IsUploaded"), 0}},
        correct, QStringLiteral("SaveAbilityToUpload: "), QStringLiteral("an ability count was not stored"));
}
