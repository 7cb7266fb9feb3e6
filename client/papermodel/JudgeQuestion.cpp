/*
 * Scores a true/false question of qNum items, holding the standard answers and the student's
 * answers as two lists of strings. Answers travel as comma-joined text: ParseUserAnswer and
 * LoadTestDeatil split it into FUserAnswer, and BuildAnswerStrings joins both lists back into Ques
 * for saving. CollectUserAnswer reads the item controls into the list and DispatchUserAnswer
 * writes the list back to them, both mapping image index 1 to 对 and 2 to 错. LoadAnswerAnalysis has
 * to run before collecting, because the qNum it sets decides how long the list is.
 */
#include "client/papermodel/JudgeQuestion.h"

#include "client/papermodel/PaperXml.h"

namespace {
const QString kRight = QStringLiteral("对");
const QString kWrong = QStringLiteral("错");
const QString kUnset = QStringLiteral("未选");
} // namespace

TJudgeQuestion::TJudgeQuestion() = default;

TJudgeQuestion::TJudgeQuestion(const pugi::xml_node &xNode)
{
    load(xNode);
}

void TJudgeQuestion::BuildAnswerStrings()
{
    Ques.AnswerStr = FStdAnswer.join(QLatin1Char(','));
    Ques.UserAnswerStr = FUserAnswer.join(QLatin1Char(','));
}

void TJudgeQuestion::ParseUserAnswer(const QString &text)
{
    // Only a list that is still empty gets filled, so text that arrives after answers were loaded
    // or collected is ignored; "对,错" gives two items.
    if (text.isEmpty() || !FUserAnswer.isEmpty())
        return;
    FUserAnswer << text.split(QLatin1Char(','));
}

bool TJudgeQuestion::CollectUserAnswer()
{
    // An item without a control keeps what it held.
    while (FUserAnswer.size() < qNum)
        FUserAnswer << QString();
    while (FUserAnswer.size() > qNum)
        FUserAnswer.removeLast();
    bool answered = false;
    for (int i = 0; i < qNum; ++i) {
        if (!hasControl(i))
            continue;
        const int index = controlImageIndex(i);
        FUserAnswer[i] = index == 1 ? kRight : index == 2 ? kWrong : kUnset;
    }
    // Only 对 or 错 counts as answered, so a list holding nothing but 未选 or empty items returns
    // false.
    for (const QString &a : std::as_const(FUserAnswer))
        answered = answered || a == kRight || a == kWrong;
    TTestQuestionBase::CollectUserAnswer();
    return answered;
}

void TJudgeQuestion::DispatchUserAnswer()
{
    for (int i = 0; i < FUserAnswer.size(); ++i) {
        if (FUserAnswer.at(i) == kRight)
            setControlImageIndex(i, 1);
        else if (FUserAnswer.at(i) == kWrong)
            setControlImageIndex(i, 2);
    }
}

void TJudgeQuestion::CalScroes()
{
    // With no standard items there is nothing to score, and the share below would divide by zero.
    if (FStdAnswer.isEmpty()) {
        Ques.Scores = 0;
        return;
    }
    int equal = 0;
    // Items are compared by position up to the shorter list; 2 of 3 items right at 5 points gives
    // 2/3*5, about 3.33, before roundHalfEven.
    for (int i = 0; i < FStdAnswer.size() && i < FUserAnswer.size(); ++i) {
        if (FUserAnswer.at(i) == FStdAnswer.at(i))
            ++equal;
    }
    // Fully right is worth exactly the points, also fractional ones; only a share is rounded.
    Ques.Scores = equal == FStdAnswer.size()
        ? Ques.Point
        : float(roundHalfEven(double(equal) / double(FStdAnswer.size()) * double(Ques.Point)));
}

void TJudgeQuestion::LoadAnswerAnalysis(const pugi::xml_node &xNode)
{
    FStdAnswer.clear();
    for (const pugi::xml_node &child : ElementChildren(xNode)) {
        if (loadCommonElement(child))
            continue;
        if (XmlName(child) == QLatin1String("jgChoise"))
            FStdAnswer << JgChoiseAnswer(child);
    }
    qNum = int(FStdAnswer.size());
    TTestQuestionBase::LoadAnswerAnalysis(xNode);
}

void TJudgeQuestion::SaveTestDeatil(const TTestStru &test, TAttemptRows &rows)
{
    insertDetail(test, rows, &Ques.UserAnswerStr, &Ques.AnswerStr);
}

void TJudgeQuestion::LoadTestDeatil(const QString &TID, db::Connection &qry)
{
    QString answer;
    if (loadDetailRow(TID, qry, answer))
        FUserAnswer << answer.split(QLatin1Char(','));
    TTestQuestionBase::LoadTestDeatil(TID, qry);
}
