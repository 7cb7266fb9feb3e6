#pragma once

// One attempt at a second-format paper: its data, its question objects in paper order and
// the wrongly answered questions. The renderer creates it and adds the questions; the
// window commits (CompleteTest), reviews (ReviewTest, ReviewTest2) and, when it closes after
// a committed test, saves (SavePaperResult) in one transaction on the data module's con1. From
// the commit on, the attempt is also kept on disk as a pending attempt (PendingAttempt.h).

#include "client/papermodel/PendingAttempt.h"
#include "client/papermodel/TestQuestionBase.h"
#include "client/papermodel/TestRecords.h"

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

    // Keeps the committed attempt on disk under its testInfo.TestID (a new one the first
    // time), as it stands now: at the commit, and again when the student changes its
    // self-score. False when the disk refused it.
    bool KeepCommittedAttempt();
    // Whether the newest version of the attempt is on disk (kept, or stored by the save).
    bool CommittedAttemptKept() const { return m_attempt.kept(); }
    // Stores the attempt kept (kept now when it was not); true once committed. A failure rolls
    // everything back and tells the student whether it is kept for later or lost.
    bool SavePaperResult();

    std::vector<std::unique_ptr<TTestQuestionBase>> quesObjs;
    AErrorQes ErrorSet;
    TTestStru testInfo;
    // Rows of the commit's other work that its save stores with it (the weekly file's).
    TAttemptRows JoinedRows;

protected:
    void AddQuestionPoints(const TTestQuestionBase &q);
    void LoadTestResult();
    void LoadAllDetails(db::Connection &conn);
    void CalcAllScores();
    // What SavePaperResult stores, in the order it stores it.
    TAttemptRows AttemptRows();

    // The connection results are kept on (the data module's con1).
    virtual db::Connection *resultConnection() const;

private:
    TCommittedAttempt m_attempt;
};
