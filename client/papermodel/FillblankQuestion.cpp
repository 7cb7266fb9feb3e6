/*
 * Scores a fill-in question blank by blank. LoadAnswerAnalysis takes one standard text from each
 * non-blank FillBlank element and sets qNum, which CollectUserAnswer and CalScroes then use, so
 * the analysis must be loaded first. Answers are stored and restored as comma-joined strings.
 * Commas typed inside a blank become full-width commas when loaded or collected, so splitting at
 * ',' gives back the same blanks.
 */
#include "client/papermodel/FillblankQuestion.h"

#include "client/papermodel/MatchAnswerObj.h"
#include "client/papermodel/PaperXml.h"
#include "platform/base/TextTrim.h"

namespace {

const QChar kFullComma(0xFF0C);

// A comma inside one blank must not split the joined answer into extra blanks.
QString protectCommas(QString text)
{
    return text.replace(QLatin1Char(','), kFullComma);
}

} // namespace

bool MatchBlank(const QString &std, const QString &user)
{
    TMatchAnswerObj m(std, user);
    return m.ExcuteMatch();
}

TFillblankQuestion::TFillblankQuestion() = default;

TFillblankQuestion::TFillblankQuestion(const pugi::xml_node &xNode)
{
    load(xNode);
}

void TFillblankQuestion::BuildAnswerStrings()
{
    Ques.AnswerStr = FStdAnswer.join(QLatin1Char(','));
    Ques.UserAnswerStr = FUserAnswer.join(QLatin1Char(','));
}

void TFillblankQuestion::ParseUserAnswer(const QString &text)
{
    // Empty text is ignored, and an answer that is already present is kept, so whichever source
    // fills it first wins.
    if (text.isEmpty() || !FUserAnswer.isEmpty())
        return;
    FUserAnswer << text.split(QLatin1Char(','));
}

bool TFillblankQuestion::CollectUserAnswer()
{
    FUserAnswer.clear();
    bool answered = false;
    // All qNum blanks are collected, empty ones too, so each position lines up with its standard
    // answer. The result is true when any blank has text.
    for (int i = 0; i < qNum; ++i) {
        const QString entry = base::trimBlanks(protectCommas(controlText(i)));
        answered = answered || !entry.isEmpty();
        FUserAnswer << entry;
    }
    TTestQuestionBase::CollectUserAnswer();
    return answered;
}

void TFillblankQuestion::DispatchUserAnswer()
{
    for (int i = 0; i < FUserAnswer.size(); ++i)
        setControlText(i, FUserAnswer.at(i));
}

void TFillblankQuestion::CalScroes()
{
    int right = 0;
    for (int i = 0; i < FStdAnswer.size(); ++i) {
        // Blanks beyond the user's list count as wrong.
        if (i >= FUserAnswer.size())
            break;
        const QString &std = FStdAnswer.at(i);
        const QString &user = FUserAnswer.at(i);
        bool ok = false;
        // "a_b" accepts either a or b.
        if (std.contains(QLatin1Char('_'))) {
            // Alternatives only: the joined text is not itself an accepted answer.
            for (const QString &alt : std.split(QLatin1Char('_'))) {
                if (MatchBlank(alt, user)) {
                    ok = true;
                    break;
                }
            }
        } else {
            ok = MatchBlank(std, user);
        }
        if (ok)
            ++right;
    }
    // Fully right is worth exactly the points, also fractional ones; only a share is rounded.
    if (qNum < 1)
        Ques.Scores = 0.0f;
    else if (right == qNum)
        Ques.Scores = Ques.Point;
    else
        Ques.Scores = float(roundHalfEven(double(right) / qNum * double(Ques.Point)));
}

void TFillblankQuestion::LoadAnswerAnalysis(const pugi::xml_node &xNode)
{
    FStdAnswer.clear();
    for (const pugi::xml_node &child : ElementChildren(xNode)) {
        if (loadCommonElement(child))
            continue;
        if (XmlName(child) == QLatin1String("FillBlank")) {
            const QString text = XmlText(child);
            // Blank-only FillBlank elements are skipped, so qNum counts only real answers.
            if (!base::trimBlanks(text).isEmpty())
                FStdAnswer << protectCommas(text);
        }
    }
    qNum = int(FStdAnswer.size());
    TTestQuestionBase::LoadAnswerAnalysis(xNode);
}

void TFillblankQuestion::SaveTestDeatil(const TTestStru &test, TAttemptRows &rows)
{
    insertDetail(test, rows, &Ques.UserAnswerStr, &Ques.AnswerStr);
}

void TFillblankQuestion::LoadTestDeatil(const QString &TID, db::Connection &qry)
{
    QString answer;
    if (loadDetailRow(TID, qry, answer))
        FUserAnswer << answer.split(QLatin1Char(','));
    TTestQuestionBase::LoadTestDeatil(TID, qry);
}
