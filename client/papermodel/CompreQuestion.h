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
    db::Result SaveTestDeatil(const TTestStru &test, db::Connection &qry) override;
    db::Result SaveKnowledge(const TTestStru &test, db::Connection &qry) override;
    db::Result SaveAbility(const TTestStru &test, db::Connection &qry) override;
    void LoadTestDeatil(const QString &TID, db::Connection &qry) override;
};
