#pragma once

#include "client/papermodel/TestQuestionBase.h"

// A fill-in question: one standard answer per blank, matched tolerantly.
class TFillblankQuestion : public TTestQuestionBase {
public:
    TFillblankQuestion();
    explicit TFillblankQuestion(const pugi::xml_node &xNode);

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

    int qNum = 0; // number of blanks

private:
    AString FStdAnswer;
    AString FUserAnswer;
};

// Whether one blank's text matches one standard answer (or alternative).
bool MatchBlank(const QString &std, const QString &user);
