/*
 * Declares the choice question, whose two answers are letter strings filled by the loading,
 * collecting and database-loading overrides and compared whole by CalScroes.
 */
#pragma once

#include "client/papermodel/TestQuestionBase.h"

// A choice question: the answers are option letters ("AC"), right only when identical.
class TOneSelectQuestion : public TTestQuestionBase {
public:
    TOneSelectQuestion();
    explicit TOneSelectQuestion(const pugi::xml_node &xNode);

    void BuildAnswerStrings() override;
    void ParseUserAnswer(const QString &text) override;
    bool CollectUserAnswer() override;
    void DispatchUserAnswer() override;
    void CalScroes() override;
    void LoadAnswerAnalysis(const pugi::xml_node &xNode) override;
    void SaveTestDeatil(const TTestStru &test, TAttemptRows &rows) override;
    void LoadTestDeatil(const QString &TID, db::Connection &qry) override;

    const QString &StdAnswer() const { return FStdAnswer; }
    const QString &UserAnswer() const { return FUserAnswer; }

private:
    // Letters of the options marked right, in option order; empty when none is.
    QString FStdAnswer;
    QString FUserAnswer;
};
