#pragma once

#include "client/papermodel/TestQuestionBase.h"

// A composite question: its `SubExercise` children are questions of their own kinds, held
// in `Child`; it answers, scores and saves through them.
class TCompreQuestion : public TTestQuestionBase {
public:
    TCompreQuestion();
    explicit TCompreQuestion(const pugi::xml_node &xNode);

    void BuildAnswerStrings() override;
    void ParseUserAnswer(const QString &text) override;
    bool CollectUserAnswer() override;
    void DispatchUserAnswer() override;
    void CalScroes() override;
    void LoadAnswerAnalysis(const pugi::xml_node &xNode) override;
    void SaveTestDeatil(const TTestStru &test, TAttemptRows &rows) override;
    void SaveKnowledge(const TTestStru &test, TAttemptRows &rows) override;
    void SaveAbility(const TTestStru &test, TAttemptRows &rows) override;
    void LoadTestDeatil(const QString &TID, db::Connection &qry) override;
};
