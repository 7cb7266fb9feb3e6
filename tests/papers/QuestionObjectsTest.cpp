// Second-format question objects: loading from the paper, collecting from real controls
// (offscreen), restoring into them, and scoring, kind by kind.
#include "client/papermodel/QuestionObjects.h"
#include "client/papermodel/AnswerQuestion.h"
#include "client/papermodel/CompreQuestion.h"
#include "client/papermodel/Convert.h"
#include "client/papermodel/FillblankQuestion.h"
#include "client/papermodel/JudgeQuestion.h"
#include "client/papermodel/OneSelectQuestion.h"
#include "tests/support/AnswerPage.h"

#include <gtest/gtest.h>

using papers_test::AnswerPage;

void PrintTo(const TKnowledge &k, std::ostream *os)
{
    *os << "{" << k.KnowledgeID << ", \"" << k.KnowledgeTitle.toStdString() << "\"}";
}

namespace {

// One question element parsed as the papers are.
struct Element {
    explicit Element(const QString &xml)
    {
        EXPECT_EQ(LoadPaperXml(doc, ("<paper>" + xml + "</paper>").toUtf8()), PaperLoadStatus::Ok);
        node = doc.document_element().first_child();
    }
    pugi::xml_document doc;
    pugi::xml_node node;
};

// A question object with its controls on a page.
struct Question {
    explicit Question(const QString &xml) : element(xml)
    {
        object = CreateQuestionObject(TConvert::GetQuesTypebyNum(XmlAttr(element.node, "type")), element.node);
        if (object)
            page.attach(*object, element.node);
    }
    TTestQuestionBase &q() { return *object; }
    // As the window does it: the controls read into the object's values, or its values
    // written back into the controls.
    bool collect()
    {
        page.controls.Read(*object);
        return object->CollectUserAnswer();
    }
    void dispatch()
    {
        page.controls.Read(*object);
        object->DispatchUserAnswer();
        page.controls.Write(*object);
    }
    Element element;
    std::unique_ptr<TTestQuestionBase> object;
    AnswerPage page;
};

QString fillIn(int blanks, const QString &point)
{
    QString xml = QStringLiteral("<exercise ExciseIndex=\"1\" type=\"2\" point=\"%1\" zkg=\"1\">").arg(point);
    for (int i = 0; i < blanks; ++i)
        xml += QStringLiteral("<FillBlank>a%1</FillBlank>").arg(i);
    return xml + QStringLiteral("</exercise>");
}

TEST(QuestionTypes, CodesBothWays)
{
    const struct {
        const char *code;
        TQuesType type;
    } codes[] = {{"1", qtSelect}, {"2", qtFillblank}, {"3", qtJudge}, {"4", qtLine}, {"5", qtAnswer}, {"6", qtAnswer},
        {"8", qtCompre}, {"0", qtFillblank}, {"", qtFillblank}, {"7", qtFillblank}, {" 1", qtFillblank}};
    for (const auto &c : codes)
        EXPECT_EQ(TConvert::GetQuesTypebyNum(QString::fromLatin1(c.code)), c.type) << c.code;
    EXPECT_EQ(TConvert::GetQesTypeValue(qtAnswer), QStringLiteral("6"));
    EXPECT_EQ(TConvert::GetQesTypeValue(qtCompre), QStringLiteral("8"));
    QString kept = QStringLiteral("x");
    TConvert::GetQesTypeValue(qtMultiSelect, kept);
    EXPECT_EQ(kept, QStringLiteral("x"));
    // Line matching and multiple choice have no question class.
    Element e(QStringLiteral("<exercise type=\"4\"/>"));
    EXPECT_EQ(CreateQuestionObject(qtLine, e.node), nullptr);
    EXPECT_EQ(CreateQuestionObject(qtMultiSelect, e.node), nullptr);
    EXPECT_EQ(CreateNullQuestionObject(qtLine), nullptr);
}

TEST(QuestionLoading, AttributesKnowledgeAndExplanation)
{
    Question t(QStringLiteral(
        "<exercise ExciseIndex=\"12\" type=\"1\" level=\"4\" difficulty=\"x\" import=\"2\" point=\"2.5\" zkg=\"1\" "
        "gist=\"00101 光的 折射,00102 透镜&#13;&#10;&#13;&#10;abcde 无号\">"
        "<Choise Checked=\"0\"/><Choise Checked=\"1\"/><Choise/><Choise/><Choise/><Choise/><Choise Checked=\"1\"/>"
        "<analysis><txt>解析：</txt><txt>  </txt><txt> 见图</txt></analysis></exercise>"));
    const TQues &q = t.q().Ques;
    EXPECT_EQ(q.id, 12);
    EXPECT_EQ(q.ParentID, -1);
    EXPECT_EQ(q.AbilityIndex, 4);
    EXPECT_EQ(q.Difficulty, 0);
    EXPECT_EQ(q.Important, 2);
    EXPECT_EQ(q.QType, qtSelect);
    EXPECT_FLOAT_EQ(q.Point, 2.5f);
    EXPECT_EQ(q.Knowledge,
        AKnowledge({{101, QStringLiteral("光的 折射")}, {102, QStringLiteral("透镜")}, {0, QStringLiteral("无号")}}));
    EXPECT_EQ(q.AnalysisStr, QStringLiteral("解析： 见图"));
    // Options past the sixth are "*".
    EXPECT_EQ(q.AnswerStr, QStringLiteral("B*"));

    // Missing numbers are zero; the element's content does not matter for that.
    Question bare(QStringLiteral("<exercise type=\"2\" ExciseIndex=\"z\" point=\"zz\"/>"));
    EXPECT_EQ(bare.q().Ques.id, 0);
    EXPECT_EQ(bare.q().Ques.Point, 0.0f);
    EXPECT_EQ(static_cast<TFillblankQuestion &>(bare.q()).qNum, 0);
}

TEST(QuestionLoading, CompositeChildrenAndTheirExplanations)
{
    Question t(QStringLiteral(
        "<exercise ExciseIndex=\"6\" type=\"8\" point=\"9\" zkg=\"1\">"
        "<SubExercise id=\"1\" ExciseIndex=\"6\" testtype=\"1\" TestType=\"1\" SubLevel=\"2\" SubGist=\"00201 推理\" "
        "subPoint=\"3\" zkg=\"1\"><Choise Checked=\"1\"/><analysis><txt>一</txt></analysis></SubExercise>"
        "<SubExercise id=\"2\" ExciseIndex=\"6\" testtype=\"4\" TestType=\"4\" subPoint=\"3\" zkg=\"1\"/>"
        "<SubExercise id=\"3\" ExciseIndex=\"六\" testtype=\"2\" TestType=\"5\" subPoint=\"3\" zkg=\"1\">"
        "<FillBlank>x</FillBlank></SubExercise>"
        "<SubExercise id=\"4\" ExciseIndex=\"6\" testtype=\"3\" TestType=\"3\" subPoint=\"3\" zkg=\"1\">"
        "<jgChoise state=\"0\"/><analysis><txt>四</txt></analysis></SubExercise></exercise>"));
    TTestQuestionBase &c = t.q();
    // The line-matching child makes no object and sets nothing.
    ASSERT_EQ(c.Child.size(), 3u);
    EXPECT_EQ(c.Child[0]->Ques.id, 1);
    EXPECT_EQ(c.Child[0]->Ques.ParentID, 6);
    EXPECT_EQ(c.Child[0]->Ques.AbilityIndex, 2);
    EXPECT_EQ(c.Child[0]->Ques.Knowledge, AKnowledge({{201, QStringLiteral("推理")}}));
    EXPECT_FLOAT_EQ(c.Child[0]->Ques.Point, 3.0f);
    // A parent number that is not a number: the child still belongs to this composite.
    EXPECT_EQ(c.Child[1]->Ques.id, 3);
    EXPECT_EQ(c.Child[1]->Ques.ParentID, 6);
    // The class comes from `testtype`, the recorded type from `TestType`.
    EXPECT_NE(dynamic_cast<TFillblankQuestion *>(c.Child[1].get()), nullptr);
    EXPECT_EQ(c.Child[1]->Ques.QType, qtAnswer);
    EXPECT_EQ(c.Child[2]->Ques.id, 4);
    // Looked up by element position, the line-matching one has none.
    EXPECT_EQ(c.subExerciseChild(0), c.Child[0].get());
    EXPECT_EQ(c.subExerciseChild(1), nullptr);
    EXPECT_EQ(c.subExerciseChild(2), c.Child[1].get());
    EXPECT_EQ(c.subExerciseChild(3), c.Child[2].get());
    EXPECT_EQ(c.subExerciseChild(4), nullptr);
    EXPECT_EQ(c.subExerciseChild(-1), nullptr);
    // Explanations of the children that have one, one line break apart, none after the last.
    EXPECT_EQ(c.Ques.AnalysisStr, QStringLiteral(" ※ 一\r\n ※ 四"));
    EXPECT_EQ(c.Ques.AnswerStr, QStringLiteral("A ; x ; 错"));
}

TEST(FillblankScores, RoundingTable)
{
    const struct {
        int blanks;
        const char *point;
        int right;
        float score;
    } rows[] = {
        {3, "5", 1, 2.0f}, // 5/3 rounds to 2
        {2, "5", 1, 2.0f}, // 2.5 rounds to the even 2
        {2, "3", 1, 2.0f}, // 1.5 rounds to 2
        {2, "7", 1, 4.0f}, // 3.5 rounds to 4
        {2, "4", 2, 4.0f},
        {2, "4", 0, 0.0f},
    };
    for (const auto &r : rows) {
        Question t(fillIn(r.blanks, QLatin1String(r.point)));
        for (int i = 0; i < r.blanks; ++i)
            t.page.edit(t.q(), i)->setText(i < r.right ? QStringLiteral("a%1").arg(i) : QStringLiteral("?"));
        EXPECT_TRUE(t.collect());
        t.q().CalScroes();
        EXPECT_EQ(t.q().Ques.Scores, r.score) << r.blanks << " blanks, " << r.point << " points, " << r.right;
    }
    // No blanks at all: nothing to score, nothing answered.
    Question none(fillIn(0, QStringLiteral("5")));
    EXPECT_FALSE(none.collect());
    none.q().CalScroes();
    EXPECT_EQ(none.q().Ques.Scores, 0.0f);
}

TEST(FillblankScores, AlternativesCommasAndMissingControls)
{
    Question t(QStringLiteral("<exercise ExciseIndex=\"1\" type=\"2\" point=\"4\" zkg=\"1\">"
                              "<FillBlank>北京_Beijing</FillBlank><FillBlank>1,2</FillBlank><FillBlank>  </FillBlank>"
                              "</exercise>"));
    auto &f = static_cast<TFillblankQuestion &>(t.q());
    // A blank standard adds no blank; a comma is kept as the full-width comma.
    EXPECT_EQ(f.qNum, 2);
    EXPECT_EQ(f.StdAnswer(), AString({QStringLiteral("北京_Beijing"), QStringLiteral("1，2")}));
    ASSERT_EQ(t.page.controls.of(t.q()).size(), 3);

    const struct {
        const char *first;
        const char *second;
        float score;
    } rows[] = {
        {"Beijing", "1,2", 4.0f},
        {"北京", " 1 ，2 ", 4.0f},
        {"北京_Beijing", "1,2", 2.0f}, // the joined text is not an accepted answer
        {"", "1，2", 2.0f},
        {"", "", 0.0f},
    };
    for (const auto &r : rows) {
        t.page.edit(t.q(), 0)->setText(QString::fromUtf8(r.first));
        t.page.edit(t.q(), 1)->setText(QString::fromUtf8(r.second));
        EXPECT_EQ(t.collect(), r.first[0] || r.second[0]);
        t.q().CalScroes();
        EXPECT_EQ(t.q().Ques.Scores, r.score) << r.first << " / " << r.second;
    }
    // A typed comma never adds a blank to the joined answer.
    t.page.edit(t.q(), 0)->setText(QStringLiteral("a,b"));
    t.page.edit(t.q(), 1)->setText(QStringLiteral("c"));
    t.collect();
    EXPECT_EQ(t.q().Ques.UserAnswerStr, QStringLiteral("a，b,c"));
    EXPECT_EQ(t.q().Ques.UserAnswerStr.split(QLatin1Char(',')).size(), f.qNum);

    // Fewer controls than blanks: the missing one reads as empty; a destroyed one is skipped.
    t.page.controls.of(t.q()).removeLast();
    t.page.controls.of(t.q()).removeLast();
    EXPECT_TRUE(t.collect());
    EXPECT_EQ(f.UserAnswer(), AString({QStringLiteral("a，b"), QString()}));
    t.page.page.reset();
    EXPECT_FALSE(t.collect());
    t.dispatch();
}

TEST(FillblankScores, RestoresIntoTheBoxes)
{
    Question t(fillIn(2, QStringLiteral("2")));
    t.q().ParseUserAnswer(QStringLiteral("x,a1"));
    t.dispatch();
    EXPECT_EQ(t.page.edit(t.q(), 0)->text(), QStringLiteral("x"));
    EXPECT_EQ(t.page.edit(t.q(), 1)->text(), QStringLiteral("a1"));
    // Answers already held are not parsed again.
    t.q().ParseUserAnswer(QStringLiteral("y,y"));
    EXPECT_EQ(static_cast<TFillblankQuestion &>(t.q()).UserAnswer().first(), QStringLiteral("x"));
}

TEST(SelectScores, LettersInOrderMustBeExact)
{
    Question t(QStringLiteral("<exercise ExciseIndex=\"1\" type=\"1\" point=\"4\" zkg=\"1\"><Choise Checked=\"1\"/>"
                              "<Choise/><Choise Checked=\"1\"/><Choise/></exercise>"));
    const struct {
        std::initializer_list<int> chosen;
        bool answered;
        float score;
    } rows[] = {
        {{0, 2}, true, 4.0f},
        {{0}, true, 0.0f},
        {{0, 1, 2}, true, 0.0f},
        {{}, false, 0.0f},
    };
    for (const auto &r : rows) {
        for (int i = 0; i < 4; ++i)
            t.page.button(t.q(), i)->setImageIndex(0);
        for (int i : r.chosen)
            t.page.button(t.q(), i)->setImageIndex(1);
        EXPECT_EQ(t.collect(), r.answered);
        t.q().CalScroes();
        EXPECT_EQ(t.q().Ques.Scores, r.score);
    }
    // A choice taken back leaves no stale answer behind.
    EXPECT_EQ(t.q().Ques.UserAnswerStr, QString());

    // Restoring sets the buttons of the stored letters.
    Question review(QStringLiteral("<exercise type=\"1\" point=\"4\"><Choise/><Choise/><Choise/></exercise>"));
    review.q().ParseUserAnswer(QStringLiteral("AC"));
    review.dispatch();
    EXPECT_EQ(review.page.button(review.q(), 0)->imageIndex(), 1);
    EXPECT_EQ(review.page.button(review.q(), 1)->imageIndex(), 0);
    EXPECT_EQ(review.page.button(review.q(), 2)->imageIndex(), 1);
}

TEST(JudgeScores, EachItemFromItsOwnControl)
{
    Question t(QStringLiteral("<exercise ExciseIndex=\"3\" type=\"3\" point=\"3\" zkg=\"1\"><jgChoise state=\"1\"/>"
                              "<jgChoise state=\"0\"/><jgChoise state=\"1\"/></exercise>"));
    EXPECT_EQ(t.q().Ques.AnswerStr, QStringLiteral("对,错,对"));
    EXPECT_FALSE(t.collect());
    EXPECT_EQ(t.q().Ques.UserAnswerStr, QStringLiteral("未选,未选,未选"));
    // Right, not at all, wrong: one item of three right.
    t.page.button(t.q(), 0)->setImageIndex(1);
    t.page.button(t.q(), 2)->setImageIndex(2);
    EXPECT_TRUE(t.collect());
    t.q().CalScroes();
    EXPECT_EQ(t.q().Ques.Scores, 1.0f);
    EXPECT_EQ(t.q().Ques.UserAnswerStr, QStringLiteral("对,未选,错"));
    t.page.button(t.q(), 1)->setImageIndex(2);
    t.page.button(t.q(), 2)->setImageIndex(1);
    t.collect();
    t.q().CalScroes();
    EXPECT_EQ(t.q().Ques.Scores, 3.0f);

    // An item without a control keeps what it held.
    t.page.controls.of(t.q()).removeLast();
    t.page.button(t.q(), 0)->setImageIndex(2);
    t.collect();
    EXPECT_EQ(t.q().Ques.UserAnswerStr, QStringLiteral("错,错,对"));

    Question review(QStringLiteral("<exercise type=\"3\" point=\"3\"><jgChoise/><jgChoise/><jgChoise/></exercise>"));
    review.q().ParseUserAnswer(QStringLiteral("错,未选,对"));
    review.dispatch();
    EXPECT_EQ(review.page.button(review.q(), 0)->imageIndex(), 2);
    EXPECT_EQ(review.page.button(review.q(), 1)->imageIndex(), 0);
    EXPECT_EQ(review.page.button(review.q(), 2)->imageIndex(), 1);

    Question empty(QStringLiteral("<exercise type=\"3\" point=\"3\"/>"));
    empty.q().CalScroes();
    EXPECT_EQ(empty.q().Ques.Scores, 0.0f);
}

TEST(WrittenAnswers, BlanksCountEmptyDoesNotAndEmptiedClears)
{
    Question t(QStringLiteral("<exercise ExciseIndex=\"5\" type=\"6\" point=\"10\" zkg=\"2\"><answer><txt>因为</txt>"
                              "<txt> </txt><txt>所以</txt></answer></exercise>"));
    EXPECT_EQ(t.q().Ques.AnswerStr, QStringLiteral("因为所以"));
    ASSERT_NE(t.page.box(t.q()), nullptr);
    EXPECT_FALSE(t.collect());
    EXPECT_EQ(t.q().Ques.UserAnswerStr, QString());

    t.page.write(t.q(), QStringLiteral("   "));
    EXPECT_TRUE(t.collect());

    // Characters outside the old code page are kept as typed.
    t.page.write(t.q(), QStringLiteral("答：한 😀"));
    EXPECT_TRUE(t.collect());
    EXPECT_EQ(t.q().Ques.UserAnswerStr, QStringLiteral("答：한 😀"));
    t.q().CalScroes();
    EXPECT_EQ(t.q().Ques.Scores, 0.0f); // the student scores it

    t.page.write(t.q(), QString());
    EXPECT_FALSE(t.collect());
    EXPECT_EQ(t.q().Ques.UserAnswerStr, QString());
    EXPECT_EQ(static_cast<TAnswerQuestion &>(t.q()).UserAnswer(), QString());

    // Restoring fills the box with the stored lines.
    t.q().ParseUserAnswer(QStringLiteral("第一行\r\n第二行"));
    t.dispatch();
    EXPECT_EQ(t.page.box(t.q())->document().plainText(), QStringLiteral("第一行\r\n第二行"));
    EXPECT_TRUE(t.collect());
    EXPECT_EQ(t.q().Ques.UserAnswerStr, QStringLiteral("第一行\r\n第二行"));

    // Without a box the question is unanswered.
    Question noBox(QStringLiteral("<exercise type=\"6\" point=\"10\" zkg=\"2\"/>"));
    noBox.page.controls.of(noBox.q()).clear();
    EXPECT_FALSE(noBox.collect());
    noBox.q().ParseUserAnswer(QStringLiteral("x"));
    noBox.dispatch();
}

TEST(CompositeScores, SumOfChildrenAnsweredWhenAllAre)
{
    Question t(
        QStringLiteral("<exercise ExciseIndex=\"6\" type=\"8\" point=\"8\" zkg=\"1\">"
                       "<SubExercise id=\"1\" ExciseIndex=\"6\" testtype=\"1\" TestType=\"1\" subPoint=\"4\" zkg=\"1\">"
                       "<Choise/><Choise Checked=\"1\"/></SubExercise>"
                       "<SubExercise id=\"2\" ExciseIndex=\"6\" testtype=\"2\" TestType=\"2\" subPoint=\"4\" zkg=\"1\">"
                       "<FillBlank>北京</FillBlank></SubExercise></exercise>"));
    TTestQuestionBase &c = t.q();
    ASSERT_EQ(c.Child.size(), 2u);
    t.page.button(*c.Child[0], 1)->setImageIndex(1);
    EXPECT_FALSE(t.collect()); // the blank is empty
    c.CalScroes();
    EXPECT_EQ(c.Ques.Scores, 4.0f);
    t.page.edit(*c.Child[1], 0)->setText(QStringLiteral("北 京"));
    EXPECT_TRUE(t.collect());
    c.CalScroes();
    EXPECT_EQ(c.Ques.Scores, 8.0f);
    EXPECT_EQ(c.Ques.UserAnswerStr, QStringLiteral("B ; 北 京"));
}

// A weekly file carries the student's answer in `useranswer`; the kind reads its own syntax.
TEST(QuestionLoading, StoredUserAnswers)
{
    Question fill(
        QStringLiteral("<exercise type=\"2\" point=\"2\" zkg=\"1\"><FillBlank>a</FillBlank><FillBlank>b</FillBlank>"
                       "<useranswer>a,</useranswer></exercise>"));
    EXPECT_EQ(static_cast<TFillblankQuestion &>(fill.q()).UserAnswer(), AString({QStringLiteral("a"), QString()}));
    fill.q().CalScroes();
    EXPECT_EQ(fill.q().Ques.Scores, 1.0f);
    Question choice(QStringLiteral(
        "<exercise type=\"1\" point=\"2\" zkg=\"1\"><Choise Checked=\"1\"/><useranswer>A</useranswer></exercise>"));
    EXPECT_EQ(choice.q().Ques.UserAnswerStr, QStringLiteral("A"));
    choice.q().CalScroes();
    EXPECT_EQ(choice.q().Ques.Scores, 2.0f);
}

} // namespace
