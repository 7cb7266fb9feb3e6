#include "client/papermodel/TestBaseObj.h"

#include "client/data/Common.h"
#include "client/data/DM.h"
#include "client/papermodel/PaperXml.h"

#include "platform/db/Connection.h"
#include "platform/db/InsertRow.h"
#include "platform/db/Recordset.h"
#include "platform/db/Transaction.h"
#include "platform/win/MessageBox.h"

#include <QMutexLocker>

#include <cmath>

namespace {

const QString kSaveFailed = QStringLiteral("保存测试结果没有成功！");

// The stored cost time keeps whole seconds of the time of day.
double wholeSecondsOfDay(double days)
{
    const double fraction = days - std::floor(days);
    const qint64 seconds = qint64(std::floor(fraction * 86400.0 + 1e-6)) % 86400;
    return double(seconds) / 86400.0;
}

// Whole numbers as the stored results are read back.
float wholeNumber(const db::Field &f)
{
    return float(roundHalfEven(f.asFloat()));
}

} // namespace

TTestBaseObj::TTestBaseObj(const TTestStru &tInfo) : testInfo(tInfo) { }

TTestBaseObj::~TTestBaseObj()
{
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
        if (x.ZKG != ZkgSubjective)
            testInfo.KGPoint += x.Point;
        else
            testInfo.ZGPoint += x.Point;
    };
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
        if (!q->CollectUserAnswer())
            all = false;
        q->CalScroes();
        if (q->Ques.ZKG == ZkgObjective && q->Ques.Scores < q->Ques.Point) {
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

db::Result TTestBaseObj::SaveAllDetails(db::Connection &conn)
{
    for (const auto &q : quesObjs) {
        if (db::Result saved = q->SaveTestDeatil(testInfo, conn); !saved)
            return saved;
    }
    return {};
}

db::Result TTestBaseObj::SaveTrack(db::Connection &conn)
{
    if (testInfo.ColumnType == 2) {
        const int n = db::insertRow(conn, QStringLiteral("TestTrack"),
            {{QStringLiteral("UserID"), testInfo.UserId}, {QStringLiteral("TestID"), testInfo.TestID}});
        if (n < 1)
            return db::Result::failure(n < 0 ? conn.lastError() : QString());
        return {};
    }
    if (testInfo.ColumnType == 7) {
        db::Recordset rs;
        if (!rs.open(conn, QStringLiteral("select * from TestTrack where TestID=:testid"),
                {{QStringLiteral("testid"), testInfo.RelativeTID}}))
            return db::Result::failure(rs.lastError());
        if (!rs.isEmpty()) {
            rs.first();
            if (!rs.edit() || !rs.setValue(QStringLiteral("TestID2"), testInfo.TestID)
                || !rs.setValue(QStringLiteral("IsUploaded"), 0) || !rs.post())
                return db::Result::failure(rs.lastError());
        }
    }
    return {};
}

db::Result TTestBaseObj::SaveAllAbility(db::Connection &conn)
{
    for (const auto &q : quesObjs) {
        if (db::Result counted = q->SaveAbility(testInfo, conn); !counted)
            return counted;
    }
    return {};
}

db::Result TTestBaseObj::SaveAllKnowledge(db::Connection &conn)
{
    for (const auto &q : quesObjs) {
        if (db::Result counted = q->SaveKnowledge(testInfo, conn); !counted)
            return counted;
    }
    return {};
}

db::Result TTestBaseObj::UpdateFileStatus(db::Connection &conn)
{
    const db::Params keys {{QStringLiteral("fileid"), testInfo.FileID}, {QStringLiteral("userid"), testInfo.UserId}};
    const bool composed = IsAllDigits(testInfo.FileID);
    const int n = conn.execute(composed
            ? QStringLiteral("Update Papers set CStatus=1 where FileID=:fileid and Userid=:userid")
            : QStringLiteral("Update CswFiles set CStatus=1 where FileID=:fileid and Userid=:userid"),
        keys);
    if (n < 0)
        return db::Result::failure(conn.lastError());
    if (n == 0 || composed)
        return {};
    db::Recordset rs;
    if (!rs.open(conn,
            QStringLiteral("select * from Homework where FileName in ((select FileName from CswFiles where "
                           "FileId=:fileid)) and Userid=:userid "),
            keys))
        return db::Result::failure(rs.lastError());
    for (rs.first(); !rs.eof(); rs.next()) {
        if (!rs.edit() || !rs.setValue(QStringLiteral("CStatus"), 1) || !rs.post())
            return db::Result::failure(rs.lastError());
    }
    return {};
}

bool TTestBaseObj::SavePaperResult()
{
    testInfo.TestID = GenerateRecordId();
    WriteLog(QStringLiteral("SavePaperResult"), QStringLiteral("guid: "), testInfo.TestID);

    db::Connection *conn = resultConnection();
    const db::Result saved = conn ? saveInTransaction(*conn) : db::Result::failure(kSaveFailed);
    // The box comes only once the transaction is over and the connection is free again.
    if (!saved)
        win::appMessageBox(saved.error());
    return saved.ok();
}

db::Result TTestBaseObj::saveInTransaction(db::Connection &conn)
{
    // The other thread that shares con1 must not slip statements into this transaction.
    QMutexLocker lock(&conn.mutex());
    // Every failure below returns and so rolls back.
    db::Transaction tx(conn);
    if (!tx.begun())
        return tx.begun();
    const db::Result saved = saveRows(conn);
    if (!saved)
        return db::Result::failure(kSaveFailed + saved.error());
    if (const db::Result done = tx.commit(); !done)
        return db::Result::failure(kSaveFailed + done.error());
    return {};
}

db::Result TTestBaseObj::saveRows(db::Connection &conn)
{
    const bool composed = IsAllDigits(testInfo.FileID);
    const int n = db::insertRow(conn, QStringLiteral("TestResult"),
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
            {QStringLiteral("IsUploaded"), 0}, {QStringLiteral("TestType"), composed ? 1 : 0}});
    // Storing nothing is no success, and the transaction must not stay open.
    if (n < 1)
        return db::Result::failure(n < 0 ? conn.lastError() : QString());
    if (db::Result saved = SaveAllDetails(conn); !saved)
        return saved;
    if (testInfo.ColumnType == 2 || testInfo.ColumnType == 7) {
        if (db::Result linked = SaveTrack(conn); !linked)
            return linked;
    }
    // A counter missing from the upload is as lost as a missing answer.
    if (!composed) {
        if (db::Result counted = SaveAllAbility(conn); !counted)
            return counted;
        if (db::Result counted = SaveAllKnowledge(conn); !counted)
            return counted;
    }
    // The result and the done mark of its paper and homework are stored together or not at all.
    return UpdateFileStatus(conn);
}
