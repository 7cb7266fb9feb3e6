/*
 * Composite question built from its SubExercise children. The constructor makes one question
 * object per child element, fills its Ques from the element's attributes and loads its answer and
 * analysis. After that, answering, scoring, saving and loading all forward to Child in order.
 * childElementIndex keeps, for each child made, its position among all SubExercise elements, since
 * children without a question class are skipped.
 */
#include "client/papermodel/CompreQuestion.h"

#include "client/papermodel/Convert.h"
#include "client/papermodel/PaperXml.h"
#include "client/papermodel/QuestionObjects.h"

TCompreQuestion::TCompreQuestion() = default;

TCompreQuestion::TCompreQuestion(const pugi::xml_node &xNode)
{
    load(xNode);
    // Starts at -1 so the first element is position 0; skipped elements still count.
    int position = -1;
    for (const pugi::xml_node &sub : ChildrenNamed(xNode, "SubExercise")) {
        ++position;
        const SubExerciseAttrs a = ReadSubExerciseAttrs(sub);
        // Line matching has no question class: such a child takes no part at all.
        std::unique_ptr<TTestQuestionBase> child = CreateNullQuestionObject(TConvert::GetQuesTypebyNum(a.testtype));
        if (!child)
            continue;
        TQues &q = child->Ques;
        q.id = ParsePaperIntegerOr(a.id, 0);
        // A damaged parent number must not end the paper: the child belongs to this question.
        q.ParentID = ParsePaperInteger(a.exciseIndex).value_or(Ques.id);
        q.QType = TConvert::GetQuesTypebyNum(a.testType);
        q.AbilityIndex = ParsePaperIntegerOr(a.subLevel, 0);
        q.Difficulty = ParsePaperIntegerOr(a.subDifficulty, 0);
        q.Important = ParsePaperIntegerOr(a.subImport, 0);
        q.Knowledge = parseKnowledgeList(a.subGist);
        // Unparsable points give 0.
        q.Point = float(ParsePaperNumber(a.subPoint).value_or(0));
        q.ZKG = a.zkg;
        q.Scores = 0;
        // Loaded before the push, so the child's analysis exists when this question's
        // LoadAnswerAnalysis joins the children's texts at the end of the constructor.
        child->LoadAnswerAnalysis(sub);
        Child.push_back(std::move(child));
        childElementIndex.push_back(position);
    }
    LoadAnswerAnalysis(xNode);
}

void TCompreQuestion::BuildAnswerStrings()
{
    QStringList answers, users;
    for (const auto &c : Child) {
        answers << c->Ques.AnswerStr;
        users << c->Ques.UserAnswerStr;
    }
    // Children in order, joined by " ; ": answers A and B give "A ; B".
    Ques.AnswerStr = answers.join(QStringLiteral(" ; "));
    Ques.UserAnswerStr = users.join(QStringLiteral(" ; "));
}

void TCompreQuestion::ParseUserAnswer(const QString &) { }

bool TCompreQuestion::CollectUserAnswer()
{
    bool all = true;
    for (const auto &c : Child) {
        // Every child is collected even after one reports no answer; the result is true only when
        // all of them report one.
        if (!c->CollectUserAnswer())
            all = false;
    }
    TTestQuestionBase::CollectUserAnswer();
    return all;
}

void TCompreQuestion::DispatchUserAnswer()
{
    for (const auto &c : Child)
        c->DispatchUserAnswer();
}

void TCompreQuestion::CalScroes()
{
    // Reset, then each child is scored and summed: children worth 2 and 3 give 5.
    Ques.Scores = 0;
    for (const auto &c : Child) {
        c->CalScroes();
        Ques.Scores += c->Ques.Scores;
    }
}

void TCompreQuestion::LoadAnswerAnalysis(const pugi::xml_node &xNode)
{
    QStringList parts;
    for (const auto &c : Child) {
        if (!c->Ques.AnalysisStr.isEmpty())
            parts << QStringLiteral(" ※ ") + c->Ques.AnalysisStr;
    }
    Ques.AnalysisStr = parts.join(QStringLiteral("\r\n"));
    TTestQuestionBase::LoadAnswerAnalysis(xNode);
}

void TCompreQuestion::SaveTestDeatil(const TTestStru &test, TAttemptRows &rows)
{
    // This question's own detail row carries neither answer; each child then adds its own.
    insertDetail(test, rows, nullptr, nullptr);
    for (const auto &c : Child)
        c->SaveTestDeatil(test, rows);
}

void TCompreQuestion::SaveKnowledge(const TTestStru &test, TAttemptRows &rows)
{
    for (const auto &c : Child)
        c->SaveKnowledge(test, rows);
}

void TCompreQuestion::SaveAbility(const TTestStru &test, TAttemptRows &rows)
{
    for (const auto &c : Child)
        c->SaveAbility(test, rows);
}

void TCompreQuestion::LoadTestDeatil(const QString &TID, db::Connection &qry)
{
    for (const auto &c : Child)
        c->LoadTestDeatil(TID, qry);
    // The children restore before the base load of this question.
    TTestQuestionBase::LoadTestDeatil(TID, qry);
}
