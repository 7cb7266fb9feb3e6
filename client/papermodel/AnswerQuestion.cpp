/*
 * Written question: keeps the standard answer text gathered from the paper and the student's typed
 * text, and awards no score. The standard answer is filled by LoadAnswerAnalysis.
 * CollectUserAnswer reads the answer box into FUserAnswer and DispatchUserAnswer writes it back.
 * BuildAnswerStrings copies both into Ques, and the detail methods save and restore FUserAnswer.
 */
#include "client/papermodel/AnswerQuestion.h"

#include "client/papermodel/PaperXml.h"

#include "platform/base/TextTrim.h"

TAnswerQuestion::TAnswerQuestion() = default;

TAnswerQuestion::TAnswerQuestion(const pugi::xml_node &xNode)
{
    load(xNode);
}

void TAnswerQuestion::BuildAnswerStrings()
{
    // Always taken over, so an emptied box leaves no stale answer.
    Ques.AnswerStr = FStdAnswer;
    Ques.UserAnswerStr = FUserAnswer;
}

void TAnswerQuestion::ParseUserAnswer(const QString &text)
{
    FUserAnswer = text;
}

bool TAnswerQuestion::CollectUserAnswer()
{
    // Cleared first, so an untyped or missing box yields an empty answer and a false return.
    FUserAnswer.clear();
    bool answered = false;
    if (const TAnswerValue *box = answerBox(); box && box->typed) {
        // The text as typed: characters outside GBK are kept, not turned into "?".
        FUserAnswer = box->text;
        answered = true;
    }
    // The base collection runs in both the answered and the unanswered case, after FUserAnswer is
    // set.
    TTestQuestionBase::CollectUserAnswer();
    return answered;
}

void TAnswerQuestion::DispatchUserAnswer()
{
    TAnswerValue *box = answerBox();
    // An empty answer never overwrites the box, and the changed flag is set only when text is
    // written.
    if (FUserAnswer.isEmpty() || !box)
        return;
    box->text = FUserAnswer;
    box->changed = true;
}

// Left empty: a written question adds nothing to the scoring.
void TAnswerQuestion::CalScroes() { }

void TAnswerQuestion::LoadAnswerAnalysis(const pugi::xml_node &xNode)
{
    for (const pugi::xml_node &child : ElementChildren(xNode)) {
        // Elements the base class handles are skipped; only answer children add to the standard.
        if (loadCommonElement(child))
            continue;
        if (XmlName(child) == QLatin1String("answer")) {
            for (const pugi::xml_node &txt : ChildrenNamed(child, "txt")) {
                const QString text = XmlText(txt);
                // Blank-only txt pieces are dropped and the rest are appended untrimmed, in
                // document order. For example, "a " followed by " " gives "a ".
                if (!base::trimBlanks(text).isEmpty())
                    FStdAnswer += text;
            }
        }
    }
    TTestQuestionBase::LoadAnswerAnalysis(xNode);
}

void TAnswerQuestion::SaveTestDeatil(const TTestStru &test, TAttemptRows &rows)
{
    insertDetail(test, rows, &FUserAnswer, nullptr);
}

void TAnswerQuestion::LoadTestDeatil(const QString &TID, db::Connection &qry)
{
    QString answer;
    // FUserAnswer changes only when a row was found; otherwise the earlier answer stays.
    if (loadDetailRow(TID, qry, answer))
        FUserAnswer = answer;
    TTestQuestionBase::LoadTestDeatil(TID, qry);
}
