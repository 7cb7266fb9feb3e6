#pragma once

#include "client/papermodel/TestQuestionBase.h"

// A written question: the student writes into an answer box and scores it in the
// transcript; the program does not score it.
class TAnswerQuestion : public TTestQuestionBase {
public:
    TAnswerQuestion();
    explicit TAnswerQuestion(const pugi::xml_node &xNode);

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
    QString FStdAnswer;
    QString FUserAnswer;
};
