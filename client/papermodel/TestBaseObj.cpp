/*
 * Holds one attempt's questions and totals. AddTestQues grows the full points as questions arrive,
 * CompleteTest collects and scores each question and rebuilds the wrong set, and the review
 * methods reload or rescore a stored attempt. AttemptRows turns the current state into the rows to
 * store, asking each question for its own, under one TestID, so keeping on disk and saving both
 * reflect a later change such as a self-score.
 */
#include "client/papermodel/TestBaseObj.h"

#include "client/data/Common.h"
#include "client/data/DM.h"
#include "client/papermodel/PaperXml.h"

#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"

#include <cmath>

namespace {

// The stored cost time keeps whole seconds of the time of day.
double wholeSecondsOfDay(double days)
{
    const double fraction = days - std::floor(days);
    // Only the fraction of a day is kept, as whole seconds: the 1e-6 lifts a product a hair below
    // a whole second up to it, and the modulo turns a fraction that reaches a full day into zero.
    // For 1.5 days: fraction 0.5, 43200 seconds, 0.5 returned.
    const qint64 seconds = qint64(std::floor(fraction * 86400.0 + 1e-6)) % 86400;
    return double(seconds) / 86400.0;
}

// Whole numbers as the stored results are read back.
float wholeNumber(const db::Field &f)
{
    // Stored results come back as floats; half-even rounding reads 2.5 as 2 and 3.5 as 4.
    return float(roundHalfEven(f.asFloat()));
}

} // namespace

TTestBaseObj::TTestBaseObj(const TTestStru &tInfo) : testInfo(tInfo) { }

TTestBaseObj::~TTestBaseObj()
{
    // Pops from the back, so questions are destroyed in the reverse of the order they were added.
    while (!quesObjs.empty())
        quesObjs.pop_back();
}

db::Connection *TTestBaseObj::resultConnection() const
{
    return frmDM ? &frmDM->con1 : nullptr;
}

TTestQuestionBase *TTestBaseObj::AddTestQues(std::unique_ptr<TTestQuestionBase> tq)
{
    if (!tq)
        return nullptr;
    quesObjs.push_back(std::move(tq));
    AddQuestionPoints(*quesObjs.back());
    return quesObjs.back().get();
}

void TTestBaseObj::AddQuestionPoints(const TTestQuestionBase &q)
{
    auto add = [this](const TQues &x) {
        // Any kind other than subjective counts toward the objective points.
        if (x.ZKG != ZkgSubjective)
            testInfo.KGPoint += x.Point;
        else
            testInfo.ZGPoint += x.Point;
    };
    // A composite contributes its children's points, not its own. An objective 5-point question
    // then a subjective 10-point one gives KGPoint 5, ZGPoint 10, Point 15.
    if (q.Ques.QType == qtCompre) {
        for (const auto &c : q.Child)
            add(c->Ques);
    } else {
        add(q.Ques);
    }
    testInfo.Point = testInfo.ZGPoint + testInfo.KGPoint;
}

bool TTestBaseObj::CompleteTest()
{
    // A refused commit is followed by another: the wrong set describes the last one only.
    ErrorSet.clear();
    testInfo.KGScores = 0;
    testInfo.Score = 0;
    bool all = true;
    for (const auto &q : quesObjs) {
        // Not a short-circuit: every question is collected and scored even after one reports it is
        // unanswered.
        if (!q->CollectUserAnswer())
            all = false;
        q->CalScroes();
        if (q->Ques.ZKG == ZkgObjective && q->Ques.Scores < q->Ques.Point) {
            // Only objective questions below full points are listed; a composite is listed with
            // its objective children below full points, and left out when it has none.
            if (q->Ques.QType == qtCompre) {
                TIntSet wrong;
                for (const auto &c : q->Child) {
                    if (c->Ques.ZKG == ZkgObjective && c->Ques.Scores < c->Ques.Point)
                        wrong.insert(c->Ques.id);
                }
                if (!wrong.isEmpty())
                    ErrorSet << TErrorQes {q->Ques.id, wrong};
            } else {
                ErrorSet << TErrorQes {q->Ques.id, TIntSet()};
            }
        }
        testInfo.KGScores += q->Ques.Scores;
        testInfo.Score += q->Ques.Scores;
    }
    return all;
}

bool TTestBaseObj::ReviewTest()
{
    // Stored totals and details are loaded first, then each question scores itself before it shows
    // its answer.
    LoadTestResult();
    CalcAllScores();
    for (const auto &q : quesObjs)
        q->DispatchUserAnswer();
    return true;
}

bool TTestBaseObj::ReviewTest2()
{
    CalcAllScores();
    for (const auto &q : quesObjs)
        q->DispatchUserAnswer();
    return true;
}

void TTestBaseObj::LoadTestResult()
{
    db::Connection *conn = resultConnection();
    // Without a connection nothing is loaded, details included; a missing or unreadable result row
    // still lets the details load.
    if (!conn)
        return;
    db::Recordset rs;
    if (rs.open(*conn, QStringLiteral("select * from TestResult where Pkid=:pkid"),
            {{QStringLiteral("pkid"), testInfo.TestID}})
        && !rs.isEmpty()) {
        rs.first();
        testInfo.TestTime = rs.field(QStringLiteral("TestTime")).asDateTime();
        testInfo.CostTime = rs.field(QStringLiteral("CostTime")).asFloat();
        testInfo.Point = wholeNumber(rs.field(QStringLiteral("Point")));
        testInfo.Score = wholeNumber(rs.field(QStringLiteral("Scores")));
        testInfo.ZGScores = wholeNumber(rs.field(QStringLiteral("ZGScores")));
        testInfo.KGScores = wholeNumber(rs.field(QStringLiteral("KGScores")));
        testInfo.TestFileVer = ctSecond;
    }
    LoadAllDetails(*conn);
}

void TTestBaseObj::LoadAllDetails(db::Connection &conn)
{
    for (const auto &q : quesObjs)
        q->LoadTestDeatil(testInfo.TestID, conn);
}

void TTestBaseObj::CalcAllScores()
{
    for (const auto &q : quesObjs)
        q->CalScroes();
}

TAttemptRows TTestBaseObj::AttemptRows()
{
    // The id is made once and reused, so every later keep and save writes the same attempt.
    if (testInfo.TestID.isEmpty())
        testInfo.TestID = GenerateRecordId();
    // A FileID of digits only is stored as TestType 1, and its ability and knowledge counters are
    // skipped.
    const bool composed = IsAllDigits(testInfo.FileID);
    TAttemptRows rows;
    rows.id = testInfo.TestID;
    rows.userId = testInfo.UserId;
    rows.insert(QStringLiteral("TestResult"),
        {{QStringLiteral("PKID"), testInfo.TestID}, {QStringLiteral("UserId"), testInfo.UserId},
            {QStringLiteral("FileId"), testInfo.FileID}, {QStringLiteral("Grade"), testInfo.Grade},
            {QStringLiteral("Subject"), testInfo.Subject}, {QStringLiteral("Version"), testInfo.Version},
            {QStringLiteral("Title"), testInfo.Title}, {QStringLiteral("ColumnType"), testInfo.ColumnType},
            {QStringLiteral("CostTime"), wholeSecondsOfDay(testInfo.CostTime)},
            {QStringLiteral("FileName"), testInfo.FileName},
            {QStringLiteral("Scores"), double(testInfo.KGScores + testInfo.ZGScores)},
            {QStringLiteral("ZGScores"), double(testInfo.ZGScores)},
            {QStringLiteral("KGScores"), double(testInfo.KGScores)}, {QStringLiteral("Point"), double(testInfo.Point)},
            {QStringLiteral("TestTime"), testInfo.TestTime}, {QStringLiteral("AnswerFileName"), QVariant()},
            {QStringLiteral("IsUploaded"), 0}, {QStringLiteral("TestType"), composed ? 1 : 0}},
        QString());
    for (const auto &q : quesObjs)
        q->SaveTestDeatil(testInfo, rows);
    // Only column types 2 and 7 add a row here: a TestTrack row, or a remedy link to RelativeTID.
    if (testInfo.ColumnType == 2) {
        rows.insert(QStringLiteral("TestTrack"),
            {{QStringLiteral("UserID"), testInfo.UserId}, {QStringLiteral("TestID"), testInfo.TestID}}, QString());
    } else if (testInfo.ColumnType == 7) {
        rows.linkRemedy(testInfo.RelativeTID);
    }
    // A counter missing from the upload is as lost as a missing answer.
    if (!composed) {
        for (const auto &q : quesObjs)
            q->SaveAbility(testInfo, rows);
        for (const auto &q : quesObjs)
            q->SaveKnowledge(testInfo, rows);
    }
    // The result and the done mark of its paper and homework are stored together or not at all.
    rows.markDone(testInfo.FileID);
    // The joined rows go last, after this attempt's own rows and its done mark.
    rows.append(JoinedRows);
    return rows;
}

bool TTestBaseObj::KeepCommittedAttempt()
{
    return m_attempt.keep(AttemptRows());
}

bool TTestBaseObj::SavePaperResult()
{
    return m_attempt.save(resultConnection(), AttemptRows());
}
