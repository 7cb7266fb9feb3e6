/*
 * Opens stored test results in review windows and runs the lookups the record forms need.
 * reviewOpener holds one function for the whole process; by default it is openWithFactory. That
 * function asks TFactory for a paper window of the request's kind, moves the package and answers
 * into it, copies the scores, type and wrong-question data, and shows it. The review functions
 * query a given connection for a package path, the base test of a remedy test, a test's wrong
 * questions, and a composite question's wrong objective parts.
 */
#include "client/review/ReviewOpener.h"

#include "client/data/Common.h"
#include "client/papermodel/DecideScores.h"
#include "client/papers/Factory.h"
#include "client/papers/PreviewBaseFrm.h"
#include "client/papers/PreviewErrorTestFrm.h"
#include "client/papers/PreviewHistoryRecordFrm.h"
#include "platform/db/Recordset.h"
#include "platform/db/SqlText.h"

namespace {

QWidget *openWithFactory(ReviewOpenRequest &&r, QWidget *owner)
{
    // When the factory makes no window, the opener returns nullptr and the request's package is
    // dropped.
    TFrmPreviewBase *w = TFactory::CreateTestForm(r.kind, r.path, owner);
    if (!w)
        return nullptr;
    w->PaperMode = 1;
    w->FCurCswFileName = r.path;
    // r is an rvalue, so the package bytes are moved into the window and r.package is left empty.
    w->CswMemery = std::make_unique<QByteArray>(std::move(r.package));
    w->CswShowType = r.showType;
    w->scores().FPoint = r.kgScores;
    w->scores().FZGPoint = r.zgScores;
    w->ct = r.ct;
    w->ErrorQesNo = r.errorQesNo;
    w->ErrorChildQesNo = r.errorChildQesNo;
    // Only first-format records carry an answer file; otherwise UserAnswerMem is left untouched.
    if (r.answers)
        w->UserAnswerMem = std::make_unique<QByteArray>(std::move(*r.answers));
    if (r.dzxy)
        w->DuiZhengXiaYao = *r.dzxy;
    // Only these two window classes take a test id; for any other kind, r.testId is ignored.
    if (auto *record = qobject_cast<TFrmPreviewHistoryRecord *>(w))
        record->TestID = r.testId;
    else if (auto *error = qobject_cast<TFrmPreviewErrorTest *>(w))
        error->TestID = r.testId;
    w->show();
    return w;
}

} // namespace

ReviewOpener &reviewOpener()
{
    // Initialised on first use. Because the function hands out a reference, assigning through it
    // replaces the opener for every later caller.
    static ReviewOpener opener = openWithFactory;
    return opener;
}

namespace review {

std::optional<QString> localFileName(db::Connection &conn, const QString &fileId)
{
    // Chooses the table by the id's form. For example, "1024" is looked up in Papers, while an id
    // with any letter is looked up in CswFiles.
    const QString table = IsAllDigits(fileId) ? QStringLiteral("Papers") : QStringLiteral("CswFiles");
    db::Recordset rs;
    // The quoted id is written into the statement text. A failed open or no rows gives nullopt;
    // with several rows, the first one is used.
    if (!rs.open(conn,
            QStringLiteral("select LocalFileName from ") + table + QStringLiteral(" where FileID= ")
                + db::sqlQuoted(fileId))
        || rs.isEmpty())
        return std::nullopt;
    rs.first();
    return rs.field(QStringLiteral("LocalFileName")).asString();
}

QString GetBaseTestID(db::Connection &conn, const QString &testid2)
{
    db::Recordset rs;
    // Sorting by descending ID puts the most recently added TestTrack row first, and that is the
    // row returned.
    if (!rs.open(conn, QStringLiteral("select TestID from TestTrack where TestID2=:testid2 order by [ID] DESC"),
            {{QStringLiteral(":testid2"), testid2}})
        || rs.isEmpty())
        return QString();
    rs.first();
    return rs.field(QStringLiteral("TestID")).asString();
}

TDuiZhengXiaYao LoadErrorQesRec(db::Connection &conn, const QString &BaseTestId)
{
    TDuiZhengXiaYao rec;
    rec.BaseTestID = BaseTestId;
    db::Recordset rs;
    // A failed open is not reported: the record comes back with BaseTestID set and an empty
    // wrong-question set, the same as a test with nothing wrong.
    if (rs.open(conn,
            QStringLiteral(
                "select QestionID from TestDetail where (Score<Point) and TestResultId=:BaseTestId order by [ID] Desc"),
            {{QStringLiteral(":BaseTestId"), BaseTestId}}))
        for (rs.first(); !rs.eof(); rs.next())
            rec.ErrorQesRec.insert(rs.field(QStringLiteral("QestionID")).asLargeInt());
    return rec;
}

std::optional<TIntSet> LoadChildErrorQes(db::Connection &conn, const QString &TestResultID, int ParentId)
{
    db::Recordset rs;
    // TestResultID and the "1" for zkg are quoted, while ParentId is written as a bare number. A
    // failed open or no rows gives nullopt, so an empty set is never returned.
    if (!rs.open(conn,
            QStringLiteral("select QestionID from TestDetail where TestResultID=%1 and ParentQestionID=%2 and zkg=%3 "
                           "and Score<Point")
                .arg(db::sqlQuoted(TestResultID))
                .arg(ParentId)
                .arg(db::sqlQuoted(QStringLiteral("1"))))
        || rs.isEmpty())
        return std::nullopt;
    TIntSet set;
    for (rs.first(); !rs.eof(); rs.next())
        set.insert(rs.field(QStringLiteral("QestionID")).asLargeInt());
    return set;
}

} // namespace review
