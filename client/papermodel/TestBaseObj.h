#pragma once

// One attempt at a second-format paper: its data, its question objects in paper order and
// the wrongly answered questions. The renderer creates it and adds the questions; the
// window commits (CompleteTest), reviews (ReviewTest, ReviewTest2) and, when it closes after
// a committed test, saves (SavePaperResult) in one transaction on the data module's con1.

#include "client/papermodel/TestQuestionBase.h"
#include "client/papermodel/TestRecords.h"
#include "platform/db/Result.h"

#include <memory>
#include <vector>

namespace db {
class Connection;
}

class TTestBaseObj {
public:
    explicit TTestBaseObj(const TTestStru &tInfo);
    virtual ~TTestBaseObj();
    TTestBaseObj(const TTestBaseObj &) = delete;
    TTestBaseObj &operator=(const TTestBaseObj &) = delete;

    // Takes the question and adds its full points; returns it (null stays null).
    TTestQuestionBase *AddTestQues(std::unique_ptr<TTestQuestionBase> tq);

    // Collects and scores every question and rebuilds ErrorSet; true when every question
    // counts as answered.
    virtual bool CompleteTest();
    // Reads the stored attempt testInfo.TestID and shows its answers.
    virtual bool ReviewTest();
    // Scores and shows the answers the questions already hold (weekly files).
    virtual bool ReviewTest2();

    // Stores the attempt under a new testInfo.TestID; true once committed. A failure rolls
    // everything back and tells the student why.
    bool SavePaperResult();

    std::vector<std::unique_ptr<TTestQuestionBase>> quesObjs;
    AErrorQes ErrorSet;
    TTestStru testInfo;

protected:
    void AddQuestionPoints(const TTestQuestionBase &q);
    void LoadTestResult();
    void LoadAllDetails(db::Connection &conn);
    void CalcAllScores();
    // The steps of SavePaperResult, inside its transaction; any failure rolls it all back.
    db::Result SaveAllDetails(db::Connection &conn);
    db::Result SaveTrack(db::Connection &conn);
    db::Result SaveAllAbility(db::Connection &conn);
    db::Result SaveAllKnowledge(db::Connection &conn);
    // Marks the paper, or the courseware and the homework naming it, as done. A paper that
    // nothing names is no failure; a database error is.
    db::Result UpdateFileStatus(db::Connection &conn);

    // Everything of the attempt in one transaction, rolled back unless committed; a failure
    // carries what the student is told.
    db::Result saveInTransaction(db::Connection &conn);
    // The rows of the attempt, inside that transaction.
    db::Result saveRows(db::Connection &conn);

    // The connection results are kept on (the data module's con1).
    virtual db::Connection *resultConnection() const;
};
