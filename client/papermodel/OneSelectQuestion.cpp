/*
 * Keeps a choice question's standard and student answers as strings of option letters in button
 * order, such as "AC". LoadAnswerAnalysis numbers the Choise elements from 1 and keeps the letters
 * of those marked right. CollectUserAnswer reads the checked controls with the same numbering, and
 * DispatchUserAnswer checks them again from the letters. Scoring is all or nothing on the exact
 * string.
 */
#include "client/papermodel/OneSelectQuestion.h"

#include "client/papermodel/PaperXml.h"

TOneSelectQuestion::TOneSelectQuestion() = default;

TOneSelectQuestion::TOneSelectQuestion(const pugi::xml_node &xNode)
{
    load(xNode);
}

void TOneSelectQuestion::BuildAnswerStrings()
{
    // Always taken over, so a choice the student took back leaves no stale answer.
    Ques.AnswerStr = FStdAnswer;
    Ques.UserAnswerStr = FUserAnswer;
}

void TOneSelectQuestion::ParseUserAnswer(const QString &text)
{
    FUserAnswer = text;
}

bool TOneSelectQuestion::CollectUserAnswer()
{
    FUserAnswer.clear();
    // Control k-1 stands for option k, and a checked one (image index 1) adds its letter, so
    // controls 0 and 2 checked give "AC"; past the sixth control OptionLetterOf gives "*".
    for (int k = 1; k <= controlCount(); ++k) {
        if (controlImageIndex(k - 1) == 1)
            FUserAnswer += OptionLetterOf(k);
    }
    TTestQuestionBase::CollectUserAnswer();
    return !FUserAnswer.isEmpty();
}

void TOneSelectQuestion::DispatchUserAnswer()
{
    // Only letters A to F are dispatched, and a letter whose control is missing is skipped.
    for (int k = 1; k <= 6; ++k) {
        if (FUserAnswer.contains(OptionLetterOf(k)) && hasControl(k - 1))
            setControlImageIndex(k - 1, 1);
    }
}

void TOneSelectQuestion::CalScroes()
{
    Ques.Scores = FUserAnswer == FStdAnswer ? Ques.Point : 0.0f;
}

void TOneSelectQuestion::LoadAnswerAnalysis(const pugi::xml_node &xNode)
{
    FStdAnswer.clear();
    int k = 0;
    for (const pugi::xml_node &child : ElementChildren(xNode)) {
        if (loadCommonElement(child))
            continue;
        if (XmlName(child) == QLatin1String("Choise")) {
            ++k;
            if (ChoiseIsRight(child))
                FStdAnswer += OptionLetterOf(k);
        }
    }
    TTestQuestionBase::LoadAnswerAnalysis(xNode);
}

void TOneSelectQuestion::SaveTestDeatil(const TTestStru &test, TAttemptRows &rows)
{
    insertDetail(test, rows, &Ques.UserAnswerStr, &Ques.AnswerStr);
}

void TOneSelectQuestion::LoadTestDeatil(const QString &TID, db::Connection &qry)
{
    QString answer;
    if (loadDetailRow(TID, qry, answer))
        FUserAnswer = answer;
    TTestQuestionBase::LoadTestDeatil(TID, qry);
}
