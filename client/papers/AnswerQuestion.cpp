/*
 * Holds a written-answer question's student text and its standard answer, and moves the text
 * between the question's answer box, its stored detail row and the answer strings in Ques.
 * Collecting reads the box into FUserAnswer only when the box holds typed text. Dispatching writes
 * a non-empty FUserAnswer back into the box and fits the box to it. The standard answer is
 * assembled from the answer elements while the answer analysis loads.
 */
#include "client/papers/AnswerQuestion.h"

#include "client/papers/PaperXml.h"

#include "platform/base/TextTrim.h"
#include "platform/richview/RichView.h"

namespace {

// True when some text item of style number 0 holds characters; items of other styles or kinds do
// not count, so a box holding only those reads as unanswered.
bool hasTypedText(const rv::Document &doc)
{
    for (int i = 0; i < doc.itemCount(); ++i) {
        if (doc.itemKind(i) == rv::ItemKind::Text && doc.itemStyle(i) == 0 && !doc.itemText(i).isEmpty())
            return true;
    }
    return false;
}

} // namespace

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
    FUserAnswer.clear();
    bool answered = false;
    if (rv::RichView *box = answerBox(); box && hasTypedText(box->document())) {
        // The text as typed: characters outside the old code page are kept, not replaced.
        FUserAnswer = box->document().plainText();
        answered = true;
    }
    TTestQuestionBase::CollectUserAnswer();
    return answered;
}

void TAnswerQuestion::DispatchUserAnswer()
{
    rv::RichView *box = answerBox();
    // An empty stored answer or a missing box leaves the box as it is.
    if (FUserAnswer.isEmpty() || !box)
        return;
    rv::Document &doc = box->document();
    doc.clear();
    doc.appendPlainText(FUserAnswer, 0, 0, false);
    box->format();
    // The box is formatted first so its document height is known, then resized to that height so
    // it fits the restored text.
    box->resize(box->width(), box->documentHeight());
    box->scrollToTop();
}

void TAnswerQuestion::CalScroes() { }

void TAnswerQuestion::LoadAnswerAnalysis(const pugi::xml_node &xNode)
{
    for (const pugi::xml_node &child : ElementChildren(xNode)) {
        if (loadCommonElement(child))
            continue;
        if (XmlName(child) == QLatin1String("answer")) {
            for (const pugi::xml_node &txt : ChildrenNamed(child, "txt")) {
                const QString text = XmlText(txt);
                // Blank elements are dropped after trimming, and the rest are appended untrimmed
                // with no separator: "a" and "b" give "ab".
                if (!base::trimBlanks(text).isEmpty())
                    FStdAnswer += text;
            }
        }
    }
    TTestQuestionBase::LoadAnswerAnalysis(xNode);
}

bool TAnswerQuestion::SaveTestDeatil(const QString &TID, db::Connection &qry, QString *error)
{
    return insertDetail(TID, qry, &FUserAnswer, nullptr, error);
}

void TAnswerQuestion::LoadTestDeatil(const QString &TID, db::Connection &qry)
{
    QString answer;
    // When no row loads, the answer already held is kept.
    if (loadDetailRow(TID, qry, answer))
        FUserAnswer = answer;
    TTestQuestionBase::LoadTestDeatil(TID, qry);
}
