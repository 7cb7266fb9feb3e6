// The question objects on answer values alone, without a page: what each kind takes from
// the values, and what a review puts back (only there, marked for the window to show).

#include "client/papermodel/AnswerQuestion.h"
#include "client/papermodel/Convert.h"
#include "client/papermodel/FillblankQuestion.h"
#include "client/papermodel/JudgeQuestion.h"
#include "client/papermodel/OneSelectQuestion.h"
#include "client/papermodel/PaperXml.h"
#include "client/papermodel/QuestionObjects.h"

#include <gtest/gtest.h>

namespace {

struct Question {
    explicit Question(const char *xml)
    {
        EXPECT_EQ(LoadPaperXml(doc, QByteArray("<paper>") + xml + "</paper>"), PaperLoadStatus::Ok);
        const pugi::xml_node node = doc.document_element().first_child();
        object = CreateQuestionObject(TConvert::GetQuesTypebyNum(XmlAttr(node, "type")), node);
    }
    pugi::xml_document doc;
    std::unique_ptr<TTestQuestionBase> object;
};

TAnswerValue text(const char *t)
{
    TAnswerValue v;
    v.kind = TAnswerValue::Text;
    v.text = QString::fromUtf8(t);
    return v;
}

TAnswerValue button(int index)
{
    TAnswerValue v;
    v.kind = TAnswerValue::Button;
    v.imageIndex = index;
    return v;
}

TAnswerValue gone()
{
    return TAnswerValue();
}

TEST(AnswerValues, EachKindTakesWhatItsControlsHeld)
{
    Question fill(R"(<exercise type="2" point="2" zkg="1"><FillBlank>a</FillBlank><FillBlank>b</FillBlank>)"
                  R"(<FillBlank>c</FillBlank></exercise>)");
    // A destroyed box and a missing one read as empty; a button where a box should be too.
    fill.object->Answers = {text(" a "), gone(), button(1)};
    EXPECT_TRUE(fill.object->CollectUserAnswer());
    EXPECT_EQ(static_cast<TFillblankQuestion &>(*fill.object).UserAnswer(), AString({"a", "", ""}));
    fill.object->Answers = {text(""), text(" ")};
    EXPECT_FALSE(fill.object->CollectUserAnswer());

    Question choice(R"(<exercise type="1" point="4" zkg="1"><Choise/><Choise Checked="1"/><Choise/></exercise>)");
    choice.object->Answers = {button(1), button(0), button(1)};
    EXPECT_TRUE(choice.object->CollectUserAnswer());
    EXPECT_EQ(static_cast<TOneSelectQuestion &>(*choice.object).UserAnswer(), QStringLiteral("AC"));

    // An item whose control is gone keeps what it held.
    Question judge(R"(<exercise type="3" point="2" zkg="1"><jgChoise state="1"/><jgChoise state="0"/></exercise>)");
    judge.object->Answers = {button(2), button(1)};
    EXPECT_TRUE(judge.object->CollectUserAnswer());
    judge.object->Answers = {gone(), button(0)};
    EXPECT_TRUE(judge.object->CollectUserAnswer()); // the kept item still answers it
    EXPECT_EQ(static_cast<TJudgeQuestion &>(*judge.object).UserAnswer(), AString({"错", "未选"}));

    // A written box counts only with typed text; the text is taken as it stands.
    Question written(R"(<exercise type="6" point="10" zkg="2"/>)");
    TAnswerValue box;
    box.kind = TAnswerValue::Written;
    box.text = QStringLiteral("答：😀");
    written.object->Answers = {box};
    EXPECT_FALSE(written.object->CollectUserAnswer());
    written.object->Answers[0].typed = true;
    EXPECT_TRUE(written.object->CollectUserAnswer());
    EXPECT_EQ(static_cast<TAnswerQuestion &>(*written.object).UserAnswer(), QStringLiteral("答：😀"));
}

TEST(AnswerValues, ReviewMarksOnlyWhatItPutsBack)
{
    Question fill(
        R"(<exercise type="2" point="2" zkg="1"><FillBlank>a</FillBlank><FillBlank>b</FillBlank></exercise>)");
    fill.object->ParseUserAnswer(QStringLiteral("x,y"));
    fill.object->Answers = {text(""), gone()};
    fill.object->DispatchUserAnswer();
    EXPECT_TRUE(fill.object->Answers.at(0).changed);
    EXPECT_EQ(fill.object->Answers.at(0).text, QStringLiteral("x"));
    EXPECT_FALSE(fill.object->Answers.at(1).changed); // nothing to show it in

    Question choice(R"(<exercise type="1" point="4" zkg="1"><Choise/><Choise Checked="1"/></exercise>)");
    choice.object->ParseUserAnswer(QStringLiteral("B"));
    choice.object->Answers = {button(0), button(0)};
    choice.object->DispatchUserAnswer();
    EXPECT_FALSE(choice.object->Answers.at(0).changed);
    EXPECT_TRUE(choice.object->Answers.at(1).changed);
    EXPECT_EQ(choice.object->Answers.at(1).imageIndex, 1);

    // No written answer, or no box: nothing to put back.
    Question written(R"(<exercise type="6" point="10" zkg="2"/>)");
    TAnswerValue box;
    box.kind = TAnswerValue::Written;
    written.object->Answers = {box};
    written.object->DispatchUserAnswer();
    EXPECT_FALSE(written.object->Answers.at(0).changed);
    written.object->ParseUserAnswer(QStringLiteral("第一行\r\n第二行"));
    written.object->DispatchUserAnswer();
    EXPECT_TRUE(written.object->Answers.at(0).changed);
    EXPECT_EQ(written.object->Answers.at(0).text, QStringLiteral("第一行\r\n第二行"));
    written.object->Answers.clear();
    written.object->DispatchUserAnswer(); // no box at all
}

} // namespace
