#pragma once

#include "client/papermodel/TestQuestionBase.h"

// A true/false question of one or more items, each answered "对", "错" or "未选".
class TJudgeQuestion : public TTestQuestionBase {
public:
    TJudgeQuestion();
    explicit TJudgeQuestion(const pugi::xml_node &xNode);

    void BuildAnswerStrings() override;
    void ParseUserAnswer(const QString &text) override;
    bool CollectUserAnswer() override;
    void DispatchUserAnswer() override;
    void CalScroes() override;
    void LoadAnswerAnalysis(const pugi::xml_node &xNode) override;
    void SaveTestDeatil(const TTestStru &test, TAttemptRows &rows) override;
    void LoadTestDeatil(const QString &TID, db::Connection &qry) override;

    const AString &StdAnswer() const { return FStdAnswer; }
    const AString &UserAnswer() const { return FUserAnswer; }

    int qNum = 0; // number of items

private:
    AString FStdAnswer;
    AString FUserAnswer;
};
