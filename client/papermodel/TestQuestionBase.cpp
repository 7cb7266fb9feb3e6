/*
 * Gives every question kind its shared behaviour: reading common attributes from the paper
 * element, keeping answer controls by index, and writing detail, ability and knowledge rows into
 * an attempt's rows. The virtual steps here do nothing or only rebuild the answer strings. Stored
 * details are read back by test id, question id and parent id, the same keys insertDetail writes.
 */
#include "client/papermodel/TestQuestionBase.h"

#include "client/papermodel/Convert.h"
#include "client/papermodel/PaperXml.h"

#include "platform/base/TextTrim.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"

#include <QVariant>

#include <cmath>

AKnowledge parseKnowledgeList(const QString &gist)
{
    AKnowledge list;
    // Each parsed gist entry becomes one knowledge item with its id and title, in order.
    for (const GistItem &g : ParseGist(gist, ctSecond))
        list << TKnowledge {g.id, g.title};
    return list;
}

double roundHalfEven(double x)
{
    return std::nearbyint(x); // the default rounding mode takes halves to the even neighbour
}

TTestQuestionBase::TTestQuestionBase() = default;
TTestQuestionBase::~TTestQuestionBase() = default;

void TTestQuestionBase::load(const pugi::xml_node &xNode)
{
    const PaperQuestionAttrs a = ReadQuestionAttrs(xNode);
    // Attributes that are absent or not numbers read as 0.
    Ques.id = ParsePaperIntegerOr(a.exciseIndex, 0);
    // -1 marks a question with no parent; detail rows are written and looked up with this value.
    Ques.ParentID = -1;
    Ques.AbilityIndex = ParsePaperIntegerOr(a.level, 0);
    Ques.Difficulty = ParsePaperIntegerOr(a.difficulty, 0);
    Ques.Important = ParsePaperIntegerOr(a.import, 0);
    Ques.Knowledge = parseKnowledgeList(a.gist);
    Ques.QType = TConvert::GetQuesTypebyNum(a.type);
    Ques.ZKG = a.zkg;
    Ques.Point = float(ParsePaperNumber(a.point).value_or(0));
    Ques.Scores = 0;
    LoadAnswerAnalysis(xNode);
}

void TTestQuestionBase::BuildAnswerStrings() { }
void TTestQuestionBase::ParseUserAnswer(const QString &) { }

bool TTestQuestionBase::CollectUserAnswer()
{
    BuildAnswerStrings();
    // A kind that keeps this version never counts as answered, so CompleteTest returns false for
    // any paper holding one.
    return false;
}

void TTestQuestionBase::DispatchUserAnswer() { }
void TTestQuestionBase::CalScroes() { }

void TTestQuestionBase::LoadAnswerAnalysis(const pugi::xml_node &)
{
    BuildAnswerStrings();
}

void TTestQuestionBase::SaveTestDeatil(const TTestStru &, TAttemptRows &) { }

bool TTestQuestionBase::countsAsCorrect() const
{
    // Full marks, or any non-empty answer to a subjective question: a subjective 10-point question
    // scored 0 with answer text still counts as correct for the counters.
    return Ques.Point == Ques.Scores || (Ques.ZKG == ZkgSubjective && !Ques.UserAnswerStr.isEmpty());
}

void TTestQuestionBase::SaveKnowledge(const TTestStru &test, TAttemptRows &rows)
{
    const bool correct = countsAsCorrect();
    // One count per knowledge item, each with the question's same correctness.
    for (const TKnowledge &k : std::as_const(Ques.Knowledge))
        rows.countKnowledge(test.Subject, k.KnowledgeID, k.KnowledgeTitle, correct);
}

void TTestQuestionBase::SaveAbility(const TTestStru &test, TAttemptRows &rows)
{
    rows.countAbility(test.Subject, Ques.AbilityIndex, countsAsCorrect());
}

bool TTestQuestionBase::SaveTestTrack(db::Connection &)
{
    return true;
}

void TTestQuestionBase::LoadTestDeatil(const QString &, db::Connection &)
{
    BuildAnswerStrings();
}

bool TTestQuestionBase::loadCommonElement(const pugi::xml_node &child)
{
    const QString name = XmlName(child);
    // The analysis is rebuilt from its txt children, dropping any that hold only blanks.
    if (name == QLatin1String("analysis")) {
        Ques.AnalysisStr.clear();
        for (const pugi::xml_node &txt : ChildrenNamed(child, "txt")) {
            const QString text = XmlText(txt);
            if (!base::trimBlanks(text).isEmpty())
                Ques.AnalysisStr += text;
        }
        return true;
    }
    if (name == QLatin1String("useranswer")) {
        // Answer text accumulates across useranswer elements, and the whole text so far is parsed
        // again each time.
        Ques.UserAnswerStr += XmlText(child);
        ParseUserAnswer(Ques.UserAnswerStr);
        return true;
    }
    return false;
}

bool TTestQuestionBase::loadDetailRow(const QString &TID, db::Connection &qry, QString &userAnswer)
{
    db::Recordset rs;
    if (!rs.open(qry,
            QStringLiteral("select * from TestDetail where TestResultID=:tid and QestionID=:qid and "
                           "ParentQestionID=:pid"),
            {{QStringLiteral("tid"), TID}, {QStringLiteral("qid"), Ques.id}, {QStringLiteral("pid"), Ques.ParentID}}))
        return false;
    // On a failed query or no row, Scores and userAnswer are left as they were.
    if (rs.isEmpty())
        return false;
    rs.first();
    Ques.Scores = float(roundHalfEven(rs.field(QStringLiteral("Score")).asFloat()));
    userAnswer = rs.field(QStringLiteral("UserAnswer")).asString();
    return true;
}

void TTestQuestionBase::insertDetail(
    const TTestStru &test, TAttemptRows &rows, const QString *userAnswer, const QString *testAnswer)
{
    db::Params params {{QStringLiteral("UserID"), test.UserId}, {QStringLiteral("TestResultID"), test.TestID},
        {QStringLiteral("QestionID"), Ques.id}, {QStringLiteral("ParentQestionID"), Ques.ParentID},
        {QStringLiteral("Ability"), Ques.AbilityIndex}, {QStringLiteral("Difficulty"), Ques.Difficulty},
        {QStringLiteral("Important"), Ques.Important}, {QStringLiteral("Point"), double(Ques.Point)},
        {QStringLiteral("Score"), double(Ques.Scores)},
        {QStringLiteral("QestionType"), TConvert::GetQesTypeValue(Ques.QType)}, {QStringLiteral("Zkg"), Ques.ZKG},
        {QStringLiteral("IsUploaded"), 0}};
    // Without a pointer the column is not named in the insert at all, rather than given an empty
    // string.
    if (userAnswer)
        params.append({QStringLiteral("UserAnswer"), *userAnswer});
    if (testAnswer)
        params.append({QStringLiteral("TestAnswer"), *testAnswer});
    rows.insert(QStringLiteral("TestDetail"), params, QString());
}

TTestQuestionBase *TTestQuestionBase::subExerciseChild(int k) const
{
    // Child and childElementIndex are paired by position; only the shorter length is scanned, and
    // the first match wins.
    for (size_t i = 0; i < Child.size() && i < childElementIndex.size(); ++i) {
        if (childElementIndex[i] == k)
            return Child[i].get();
    }
    return nullptr;
}

const TAnswerValue *TTestQuestionBase::controlAt(int i) const
{
    // Negative, past the end, or Gone all give null, so the accessors below never index out of
    // range.
    if (i < 0 || i >= Answers.size() || Answers.at(i).kind == TAnswerValue::Gone)
        return nullptr;
    return &Answers.at(i);
}

QString TTestQuestionBase::controlText(int i) const
{
    const TAnswerValue *v = controlAt(i);
    return v && v->kind == TAnswerValue::Text ? v->text : QString();
}

void TTestQuestionBase::setControlText(int i, const QString &text)
{
    // Writes only to a Text slot and marks it changed; any other index or kind is ignored.
    if (controlAt(i) && Answers.at(i).kind == TAnswerValue::Text) {
        Answers[i].text = text;
        Answers[i].changed = true;
    }
}

int TTestQuestionBase::controlImageIndex(int i) const
{
    const TAnswerValue *v = controlAt(i);
    // -1 stands for any slot that is missing or not a button.
    return v && v->kind == TAnswerValue::Button ? v->imageIndex : -1;
}

void TTestQuestionBase::setControlImageIndex(int i, int index)
{
    if (controlAt(i) && Answers.at(i).kind == TAnswerValue::Button) {
        Answers[i].imageIndex = index;
        Answers[i].changed = true;
    }
}

TAnswerValue *TTestQuestionBase::answerBox()
{
    // The written answer lives only in slot 0; any other kind there gives null.
    return controlAt(0) && Answers.at(0).kind == TAnswerValue::Written ? &Answers[0] : nullptr;
}

const TAnswerValue *TTestQuestionBase::answerBox() const
{
    const TAnswerValue *v = controlAt(0);
    return v && v->kind == TAnswerValue::Written ? v : nullptr;
}
