/*
 * Tests TDecideScores from paper XML to answer file. GetStandardAnswer reads a paper into
 * StdAnswer and the objective and subjective totals. GetUserAnswerFromPaper and
 * GetUserAnswer2FromPaper collect the user's answers by question id and index. CalculateScores
 * compares UserAnswer against StdAnswer, so the standard answers must be read first; it fills
 * FPoint, each entry's points and FErrorSet. UserAnswerToXml and GetUserAnswerFromStream write
 * UserAnswer to the answer file and read it back, and the tests check both the exact bytes and the
 * round trip.
 */
#include "client/papermodel/DecideScores.h"
#include "client/data/Global.h"
#include "platform/base/Ansi.h"
#include "tests/support/StrictXml.h"

#include <gtest/gtest.h>

namespace {

// Globals are reset both before and after each test, so no test starts from state that another one
// left behind.
class DecideScoresTest : public ::testing::Test {
protected:
    void SetUp() override { resetGlobals(); }
    void TearDown() override { resetGlobals(); }
};

// Every kind of entry the engine reads, with the edge cases of each.
const QByteArray kPaper = R"(<?xml version="1.0" encoding="utf-8"?>
<paper grade="9" subject="3" category="2" Colume="2" CourceID="C1" Title="T">
  <exercise id="1" type="0" level="-1" difficulty="-1" import="-1" point="0" zkg=""><txt StyleNo="0">一、</txt></exercise>
  <exercise id="2" type="1" level="3" difficulty="2" import="1" point="5" zkg="1" gist="00012 加法,00013 绝对值"><Choise Checked="1"/><txt StyleNo="0">A</txt><Choise Checked="0"/><Choise Checked="1"/></exercise>
  <exercise id="3" type="8" level="2" difficulty="1" import="1" point="6" zkg="1"><SubExercise><Choise Checked="0"/><Choise Checked="1"/></SubExercise><SubExercise><Choise Checked="1"/><Choise Checked="0"/><Choise Checked="0"/></SubExercise></exercise>
  <exercise id="4" type="2" level="2" difficulty="1" import="0" point="4" zkg="1"><FillBlank> 二_两</FillBlank><FillBlank>  </FillBlank><FillBlank>x</FillBlank></exercise>
  <exercise id="5" type="3" level="1" difficulty="0" import="5" point="2" zkg="1"><jgChoise state="1"/><jgChoise state="0"/></exercise>
  <exercise id="6" type="4" level="1" difficulty="3" import="2" point="6" zkg="1"><Conn><txt StyleNo="0">苹果</txt><txt StyleNo="0">　apple　</txt></Conn><answer><txt StyleNo="0">答案：a1b2c3</txt></answer></exercise>
  <exercise id="7" type="5" level="0" difficulty="4" import="3" point="10" zkg="2"><analysis><txt StyleNo="0">解析：先算</txt><txt StyleNo="0"> </txt><txt StyleNo="0">再比 </txt></analysis></exercise>
  <exercise id="8" type="1" level="1" difficulty="1" import="1" point="x" zkg="1"><Choise Checked="1"/></exercise>
  <exercise id="9" type="7" level="1" difficulty="1" import="1" point="3" zkg="2"/>
</paper>)";

// One expected sub-answer. The option count and point stay 0 where the paper gives none.
struct Sub {
    int index;
    QString text;
    int optNum = 0;
    double point = 0;
};

// Checks both the list size and qChildNum against the expected count. The size is an ASSERT so
// that a short list stops the check before it indexes out of range.
void expectSubs(const TQestionAnswerStru &e, const QList<Sub> &subs)
{
    ASSERT_EQ(e.qAnswer.size(), subs.size()) << "question " << e.qid.toStdString();
    EXPECT_EQ(e.qChildNum, int(subs.size())) << "question " << e.qid.toStdString();
    for (qsizetype k = 0; k < subs.size(); ++k) {
        EXPECT_EQ(e.qAnswer[k].qIndex, subs[k].index) << e.qid.toStdString() << "/" << k;
        EXPECT_EQ(e.qAnswer[k].qanswer, subs[k].text) << e.qid.toStdString() << "/" << k;
        EXPECT_EQ(e.qAnswer[k].qOptNum, subs[k].optNum) << e.qid.toStdString() << "/" << k;
        EXPECT_DOUBLE_EQ(e.qAnswer[k].qpoint, subs[k].point) << e.qid.toStdString() << "/" << k;
    }
}

// kPaper has nine exercises, and all nine keep an entry, including the heading and the one whose
// point is not a number.
TEST_F(DecideScoresTest, StandardAnswersOfEveryType)
{
    TDecideScores s;
    ASSERT_TRUE(s.GetStandardAnswer(kPaper, {}));
    ASSERT_EQ(s.StdAnswer.qNum, 9);
    const auto &e = s.StdAnswer.qPAnswer;
    ASSERT_EQ(e.size(), 9);

    // A heading keeps its entry and ratings but has nothing to answer.
    EXPECT_EQ(e[0].qid, "1");
    EXPECT_EQ(e[0].qLevel, "-1");
    EXPECT_EQ(e[0].qzkg, "");
    expectSubs(e[0], {});

    // Options 1 and 3 are checked, so the letters A and C join into a single sub-answer. The txt
    // between the options is not counted as an option.
    expectSubs(e[1], {{1, "AC"}});
    EXPECT_EQ(e[1].qKnowledge, "00012 加法,00013 绝对值");
    EXPECT_EQ(e[1].qLevel, "3");
    EXPECT_EQ(e[1].qDifficult, "2");
    EXPECT_EQ(e[1].qImportant, "1");
    EXPECT_DOUBLE_EQ(e[1].qpoint, 5);

    // Each SubExercise becomes one sub-answer carrying its right letter and its option count: B of
    // 2 in the first group, A of 3 in the second.
    expectSubs(e[2], {{1, "B", 2}, {2, "A", 3}});
    EXPECT_EQ(e[2].qtype, 8);
    // Blank-only blanks are not answers; the others keep their text untrimmed.
    expectSubs(e[3], {{1, " 二_两"}, {2, "x"}});
    // A jgChoise state of 1 reads as 对 and a state of 0 as 错.
    expectSubs(e[4], {{1, "对"}, {2, "错"}});
    // The answer text "答案：a1b2c3" yields three pairs, and the 6 points split evenly into 2.0 each.
    // The Conn texts lose their full-width spaces in qSpare.
    expectSubs(e[5], {{1, "a1", 0, 2.0}, {2, "b2", 0, 2.0}, {3, "c3", 0, 2.0}});
    EXPECT_EQ(e[5].qSpare, "a-苹果=1-apple");
    expectSubs(e[6], {});
    // The three analysis pieces lose the "解析：" prefix and their blanks before they are joined.
    EXPECT_EQ(e[6].qAnalysys, "先算再比");

    // A point that is not a number leaves the question unscored and outside both totals.
    EXPECT_EQ(e[7].qid, "8");
    EXPECT_EQ(e[7].qzkg, "");
    EXPECT_DOUBLE_EQ(e[7].qpoint, 0);
    expectSubs(e[7], {});
    expectSubs(e[8], {});

    // The objective total is ids 2 to 6: 5+6+4+2+6 = 23. The heading adds 0 and id 8 adds nothing.
    // The subjective total is ids 7 and 9, whose zkg is 2: 10+3 = 13.
    EXPECT_DOUBLE_EQ(s.FPaperKGPoint, 5 + 6 + 4 + 2 + 6);
    EXPECT_DOUBLE_EQ(s.FPaperZGPoint, 10 + 3);
}

TEST_F(DecideScoresTest, CompositeGroupsWithoutOneRightOption)
{
    // Outside the format: a group with no right option has nothing to answer, one with two
    // keeps both letters; the count follows the sub-answers that exist.
    TDecideScores s;
    ASSERT_TRUE(
        s.GetStandardAnswer(R"(<paper><exercise id="1" type="8" level="1" difficulty="1" import="1" point="4" zkg="1">
        <SubExercise><Choise Checked="0"/><Choise Checked="0"/></SubExercise>
        <SubExercise><Choise Checked="1"/><Choise Checked="1"/></SubExercise>
        <SubExercise><Choise Checked="1"/></SubExercise></exercise></paper>)",
            {}));
    // The first group has no checked option and gets no sub-answer. The others keep their group
    // position as index: 2 with "AB" of 2 options, and 3 with "A" of 1 option.
    expectSubs(s.StdAnswer.qPAnswer[0], {{2, "AB", 2}, {3, "A", 1}});
    s.GetUserAnswerFromPaper("1", 1, "A");
    s.GetUserAnswerFromPaper("1", 3, "A");
    // Index 1 has no standard and counts as wrong, while index 3 matches. One of two sub-answers
    // right on 4 points gives 2.
    EXPECT_DOUBLE_EQ(s.CalculateScores(), 2);
}

TEST_F(DecideScoresTest, RemedyColumnKeepsOnlyTheWrongQuestions)
{
    TDecideScores s;
    s.WindowInfo.Item.column = 7;
    // With column 7, only ids in the set stay answerable. Id 300 is not in the paper and changes
    // nothing.
    ASSERT_TRUE(s.GetStandardAnswer(kPaper, {2, 300}));
    ASSERT_EQ(s.StdAnswer.qNum, 9);
    expectSubs(s.StdAnswer.qPAnswer[1], {{1, "AC"}});
    for (int i : {2, 3, 4, 5}) {
        expectSubs(s.StdAnswer.qPAnswer[i], {});
        EXPECT_DOUBLE_EQ(s.StdAnswer.qPAnswer[i].qpoint, 0);
    }
    // Only id 2's 5 points remain, because the filtered questions have zero points.
    EXPECT_DOUBLE_EQ(s.FPaperKGPoint, 5);

    // An empty set filters nothing; other columns never filter.
    ASSERT_TRUE(s.GetStandardAnswer(kPaper, {}));
    EXPECT_DOUBLE_EQ(s.FPaperKGPoint, 23);
    // Column 2 with a non-empty set still gives the full 23.
    s.WindowInfo.Item.column = 2;
    ASSERT_TRUE(s.GetStandardAnswer(kPaper, {300}));
    EXPECT_DOUBLE_EQ(s.FPaperKGPoint, 23);
}

TEST_F(DecideScoresTest, UnreadablePaperFails)
{
    TDecideScores s;
    // An unclosed element and empty input both return false.
    EXPECT_FALSE(s.GetStandardAnswer("<paper><exercise></paper>", {}));
    EXPECT_FALSE(s.GetStandardAnswer(QByteArray(), {}));
}

// Only an underscore splits the standard; a space does not. The standard is trimmed as a whole but
// its pieces are not: " a_b " gives "a" and "b", while "a _b" gives "a " and "b". The user text is
// compared exactly. A trailing or doubled underscore gives an empty alternative, so "" matches
// "a_" and "a__b". Text without an underscore never matches, and neither does the whole
// underscored text.
TEST(MatchAlternatives, SplitsOnlyAtUnderscores)
{
    struct Case {
        const char *standard;
        const char *user;
        bool match;
    };
    const Case cases[] = {
        {"二_两", "二", true},
        {"二_两", "两", true},
        {"二_两", "二_两", false},
        {"abc", "abc", false},
        {"a_", "", true},
        {"a_", "a", true},
        {" a_b ", "b", true},
        {"a _b", "a ", true},
        {"a_b", " a", false},
        {"a b", "a", false},
        {"a__b", "", true},
        {"", "", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MatchAlternatives(QString::fromUtf8(c.standard), QString::fromUtf8(c.user)), c.match)
            << c.standard << " / " << c.user;
}

// One objective question of type `type` whose sub-answers 1..n are "s1".."sn" (or the
// given texts), worth `point`.
TQestionAnswerStru standardEntry(const QString &id, int type, double point, const QStringList &texts)
{
    // Every entry is objective (zkg "1") with indexes 1..n, and qChildNum matches the number of
    // texts.
    TQestionAnswerStru e;
    e.qid = id;
    e.qzkg = QStringLiteral("1");
    e.qtype = type;
    e.qpoint = point;
    for (qsizetype k = 0; k < texts.size(); ++k) {
        TAnswer a;
        a.qIndex = int(k) + 1;
        a.qanswer = texts[k];
        e.qAnswer << a;
    }
    e.qChildNum = int(texts.size());
    return e;
}

TEST_F(DecideScoresTest, PartialCreditRoundsHalvesToEven)
{
    struct Case {
        const char *name;
        int type;
        double point;
        QStringList standard;
        QList<QPair<int, QString>> user; // index, text
        double expected;
        QList<bool> results;
    };
    // The denominator is the number of standards. 5×2/3 = 3.33 gives 3. 5/2 = 2.5 rounds to even
    // and gives 2. 3/2 = 1.5 gives 2. 2/4 = 0.5 gives 0. Full marks stay unrounded at 2.5.
    // Alternatives count only for type 2. Fill-in compares both sides trimmed, but case matters.
    // An extra wrong answer to a single standard still scores 1 of 1, which is full points. With
    // no standards the score is 0.
    const Case cases[] = {
        {"2 of 3 on 5", 2, 5, {"a", "b", "c"}, {{1, "a"}, {2, "b"}, {3, "x"}}, 3, {true, true, false}},
        {"1 of 2 on 5", 2, 5, {"a", "b"}, {{1, "a"}, {2, "x"}}, 2, {true, false}},
        {"1 of 2 on 3", 2, 3, {"a", "b"}, {{1, "x"}, {2, "b"}}, 2, {false, true}},
        {"1 of 4 on 2", 2, 2, {"a", "b", "c", "d"}, {{1, "a"}}, 0, {true}},
        {"all right keeps the points", 2, 2.5, {"a", "b"}, {{1, "a"}, {2, "b"}}, 2.5, {true, true}},
        {"alternatives and the whole text", 2, 4, {"二_两", "三_叁"}, {{1, "两"}, {2, "三_叁"}}, 4, {true, true}},
        {"alternatives only for fill-in", 1, 4, {"A_B"}, {{1, "A"}}, 0, {false}},
        {"case counts", 2, 4, {"Ab"}, {{1, "ab"}}, 0, {false}},
        {"fill-in standards compared trimmed", 2, 4, {" 二 ", "三\t"}, {{1, "二"}, {2, " 三"}}, 4, {true, true}},
        {"index without a standard", 2, 4, {"a", "b"}, {{1, "a"}, {5, "b"}}, 2, {true, false}},
        {"extra user answers by position", 3, 2, {"对"}, {{1, "对"}, {1, "错"}}, 2, {true, false}},
        {"no standard answers", 1, 3, {}, {{1, "A"}}, 0, {false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TDecideScores s;
        s.StdAnswer.qPAnswer << standardEntry(QStringLiteral("4"), c.type, c.point, c.standard);
        s.StdAnswer.qNum = 1;
        for (const auto &[index, text] : c.user) {
            // Appended as collected, so a repeated index becomes a second sub-answer.
            if (s.UserAnswer.qPAnswer.isEmpty()) {
                s.GetUserAnswerFromPaper(QStringLiteral("4"), index, text);
            } else {
                TAnswer a;
                a.qIndex = index;
                a.qanswer = text;
                s.UserAnswer.qPAnswer[0].qAnswer << a;
                ++s.UserAnswer.qPAnswer[0].qChildNum;
            }
        }
        // The returned score, FPoint and the entry's qpoint must all agree.
        EXPECT_DOUBLE_EQ(s.CalculateScores(), c.expected);
        EXPECT_DOUBLE_EQ(s.FPoint, c.expected);
        EXPECT_DOUBLE_EQ(s.UserAnswer.qPAnswer[0].qpoint, c.expected);
        // Id 4 is in the error set exactly when the score falls short of full points.
        EXPECT_EQ(s.FErrorSet.contains(4), c.expected != c.point);
        for (qsizetype k = 0; k < c.results.size(); ++k)
            EXPECT_EQ(s.UserAnswer.qPAnswer[0].qAnswer[k].qResult, c.results[k]) << "sub-answer " << k;
    }
}

TEST_F(DecideScoresTest, ScoresOnlyAnsweredObjectiveQuestions)
{
    TDecideScores s;
    ASSERT_TRUE(s.GetStandardAnswer(kPaper, {}));
    s.GetUserAnswerFromPaper("2", 1, "AC"); // 5 of 5
    s.GetUserAnswerFromPaper("3", 1, "B"); // 1 of 2 on 6: 3
    s.GetUserAnswerFromPaper("3", 2, "B");
    s.GetUserAnswerFromPaper("5", 1, "对"); // 1 of 2 on 2: 1
    s.GetUserAnswerFromPaper("5", 2, "对");
    s.GetUserAnswer2FromPaper("7", 1, std::make_shared<QByteArray>("x")); // written: not scored
    // 4 and 6 are not answered: neither scored nor wrong.
    EXPECT_DOUBLE_EQ(s.CalculateScores(), 9);
    EXPECT_DOUBLE_EQ(s.FPoint, 9);
    // Ids 3 and 5 are partial and count as errors. Id 2 is full. Ids 4 and 6 were never answered,
    // and id 7 is written.
    EXPECT_EQ(s.FErrorSet, TIntSet({3, 5}));
    // User entries follow the order of collection (2, 3, 5, 7), so index 3 is the written id 7.
    EXPECT_DOUBLE_EQ(s.UserAnswer.qPAnswer[3].qpoint, 0);

    // Scoring again starts from an empty set.
    s.UserAnswer.qPAnswer[1].qAnswer[1].qanswer = "A";
    s.UserAnswer.qPAnswer[2].qAnswer[1].qanswer = "错";
    // With both second sub-answers fixed, ids 3 and 5 score in full: 5+6+2 = 13.
    EXPECT_DOUBLE_EQ(s.CalculateScores(), 13);
    EXPECT_TRUE(s.FErrorSet.isEmpty());
}

TEST(DecideScoresCollect, TextAnswersMergeByIdAndIndex)
{
    TDecideScores s;
    EXPECT_TRUE(s.GetUserAnswerFromPaper("7", 1, "A"));
    EXPECT_TRUE(s.GetUserAnswerFromPaper("7", 2, "B"));
    EXPECT_TRUE(s.GetUserAnswerFromPaper("7", 1, "C")); // replaces, no new sub-answer
    EXPECT_TRUE(s.GetUserAnswerFromPaper("9", 1, "x"));

    // qNum counts distinct ids, not answers.
    ASSERT_EQ(s.UserAnswer.qNum, 2);
    ASSERT_EQ(s.UserAnswer.qPAnswer.size(), 2);
    const TQestionAnswerStru &q7 = s.UserAnswer.qPAnswer[0];
    EXPECT_EQ(q7.qid, "7");
    EXPECT_EQ(q7.qChildNum, 2);
    ASSERT_EQ(q7.qAnswer.size(), 2);
    EXPECT_EQ(q7.qAnswer[0].qIndex, 1);
    EXPECT_EQ(q7.qAnswer[0].qanswer, "C");
    EXPECT_EQ(q7.qAnswer[1].qIndex, 2);
    EXPECT_EQ(q7.qAnswer[1].qanswer, "B");
    // A text answer sets only the id and the answers. There is no stream flag, zkg stays empty and
    // the type is 0.
    EXPECT_FALSE(q7.qAnswerFlag);
    EXPECT_EQ(q7.qzkg, "");
    EXPECT_EQ(q7.qtype, 0);
    EXPECT_EQ(s.UserAnswer.qPAnswer[1].qChildNum, 1);
}

TEST(DecideScoresCollect, StreamAnswersAlwaysAppendAndFlag)
{
    TDecideScores s;
    auto first = std::make_shared<QByteArray>("one");
    auto second = std::make_shared<QByteArray>("two");
    EXPECT_TRUE(s.GetUserAnswer2FromPaper("3", 1, first));
    ASSERT_EQ(s.UserAnswer.qNum, 1);
    EXPECT_TRUE(s.UserAnswer.qPAnswer[0].qAnswerFlag);
    // A repeated index from a stream adds a second sub-answer instead of replacing the first.
    EXPECT_TRUE(s.GetUserAnswer2FromPaper("3", 1, second));

    const TQestionAnswerStru &q = s.UserAnswer.qPAnswer[0];
    EXPECT_EQ(s.UserAnswer.qNum, 1);
    EXPECT_EQ(q.qChildNum, 2);
    ASSERT_EQ(q.qAnswer.size(), 2);
    EXPECT_EQ(q.qAnswer[0].qstream, first);
    EXPECT_EQ(q.qAnswer[1].qstream, second);
    EXPECT_EQ(q.qAnswer[1].qIndex, 1);
    // A stream sub-answer carries no text.
    EXPECT_TRUE(q.qAnswer[1].qanswer.isEmpty());

    // A text answer to an entry created by a stream keeps the flag.
    s.GetUserAnswerFromPaper("3", 2, "t");
    EXPECT_TRUE(s.UserAnswer.qPAnswer[0].qAnswerFlag);
    EXPECT_EQ(s.UserAnswer.qPAnswer[0].qChildNum, 3);
}

// --- the answer file --------------------------------------------------------------------

// A scored attempt: choice, fill-in with markup characters, a written answer of 57 bytes
// (exactly one Base64 line) and a sub-answer left empty.
TDecideScores fixedAttempt()
{
    TDecideScores s;
    s.GetUserAnswerFromPaper("2", 1, "AC");
    s.GetUserAnswerFromPaper("4", 1, "二");
    s.GetUserAnswerFromPaper("4", 2, "a<&\"b>\r\n");
    s.GetUserAnswer2FromPaper(
        "7", 1, std::make_shared<QByteArray>(base::toAnsi(QString(19, QChar(0x5199)) + "abcdefghijklmnopqrs")));
    s.GetUserAnswerFromPaper("9", 1, "");
    // The points and zkg are set by hand, without a standard, so the file shows them written
    // exactly as given.
    s.UserAnswer.qPAnswer[0].qpoint = 5;
    s.UserAnswer.qPAnswer[1].qpoint = 2.5;
    s.UserAnswer.qPAnswer[1].qzkg = "1";
    return s;
}

// The element name "excecise" is part of the format. Lines end in CRLF with a two-space indent. In
// text, the markup characters are escaped and CR becomes &#13;, while LF and the quote stay
// literal. The stream line ends in CRLF before its closing tag. An empty answer is a self-closing
// element. Every type is 0 because the collector sets none.
const QByteArray kFixedAnswerFile = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                                    "<UserAnswer>\r\n"
                                    "  <qNum>4</qNum>\r\n"
                                    "  <excecise id=\"2\" zkg=\"\" type=\"0\" scores=\"5\" ChildNum=\"1\">\r\n"
                                    "    <answers index=\"1\" childpoint=\"0\">AC</answers>\r\n"
                                    "  </excecise>\r\n"
                                    "  <excecise id=\"4\" zkg=\"1\" type=\"0\" scores=\"2.5\" ChildNum=\"2\">\r\n"
                                    "    <answers index=\"1\" childpoint=\"0\">\xE4\xBA\x8C</answers>\r\n"
                                    "    <answers index=\"2\" childpoint=\"0\">a&lt;&amp;\"b&gt;&#13;\n</answers>\r\n"
                                    "  </excecise>\r\n"
                                    "  <excecise id=\"7\" zkg=\"\" type=\"0\" scores=\"0\" ChildNum=\"1\">\r\n"
                                    "    <answers index=\"1\" childpoint=\"0\" streamflag=\"1\">"
                                    "0LTQtNC00LTQtNC00LTQtNC00LTQtNC00LTQtNC00LTQtNC00LRhYmNkZWZnaGlqa2xtbm9wcXJz\r\n"
                                    "</answers>\r\n"
                                    "  </excecise>\r\n"
                                    "  <excecise id=\"9\" zkg=\"\" type=\"0\" scores=\"0\" ChildNum=\"1\">\r\n"
                                    "    <answers index=\"1\" childpoint=\"0\"/>\r\n"
                                    "  </excecise>\r\n"
                                    "</UserAnswer>\r\n";

// Streams are compared by their bytes, once both sides agree that a stream is present.
void expectSameAnswers(const TPapersAnswer &a, const TPapersAnswer &b)
{
    ASSERT_EQ(a.qNum, b.qNum);
    ASSERT_EQ(a.qPAnswer.size(), b.qPAnswer.size());
    for (qsizetype i = 0; i < a.qPAnswer.size(); ++i) {
        const TQestionAnswerStru &x = a.qPAnswer[i];
        const TQestionAnswerStru &y = b.qPAnswer[i];
        EXPECT_EQ(x.qid, y.qid);
        EXPECT_EQ(x.qzkg, y.qzkg);
        EXPECT_DOUBLE_EQ(x.qpoint, y.qpoint);
        EXPECT_EQ(x.qChildNum, y.qChildNum);
        ASSERT_EQ(x.qAnswer.size(), y.qAnswer.size()) << i;
        for (qsizetype k = 0; k < x.qAnswer.size(); ++k) {
            EXPECT_EQ(x.qAnswer[k].qIndex, y.qAnswer[k].qIndex);
            EXPECT_EQ(x.qAnswer[k].qanswer, y.qAnswer[k].qanswer);
            ASSERT_EQ(bool(x.qAnswer[k].qstream), bool(y.qAnswer[k].qstream)) << i << "/" << k;
            if (x.qAnswer[k].qstream) {
                EXPECT_EQ(*x.qAnswer[k].qstream, *y.qAnswer[k].qstream);
            }
        }
    }
}

TEST(AnswerFile, BytesOfAFixedAttemptAndTheirRoundTrip)
{
    const TDecideScores attempt = fixedAttempt();
    const QByteArray bytes = attempt.UserAnswerToXml();
    // The bytes printed in the failure message show where the output drifted from the expected
    // file.
    EXPECT_EQ(bytes, kFixedAnswerFile) << bytes.toStdString();

    TDecideScores review;
    ASSERT_TRUE(review.GetUserAnswerFromStream(bytes));
    expectSameAnswers(review.UserAnswer, attempt.UserAnswer);
    // Writing what was read back gives the same bytes again.
    EXPECT_EQ(review.UserAnswerToXml(), bytes) << review.UserAnswerToXml().toStdString();
}

// An older stored answer may hold characters XML cannot carry: the file leaves them out and
// still loads in a strict reader, in text and in attributes.
TEST(AnswerFile, WhatXmlCannotCarryIsLeftOut)
{
    TDecideScores s;
    // The id holds \x01, and the answer holds \x0b, \x01, \x1f and a lone surrogate. None of them
    // can be carried in XML.
    s.GetUserAnswerFromPaper(QStringLiteral("1\x01"), 1, QStringLiteral("\x0b北\x01京\x1f") + QChar(0xD800));
    const QByteArray xml = s.UserAnswerToXml();
    // An empty error string means the strict reader accepted the file.
    EXPECT_EQ(testing_support::strictXmlError(xml), QString()) << xml.toStdString();
    TDecideScores back;
    ASSERT_TRUE(back.GetUserAnswerFromStream(xml));
    EXPECT_EQ(back.UserAnswer.qPAnswer[0].qid, QStringLiteral("1"));
    // Only the characters that XML cannot carry are dropped: "1" and "北京" remain.
    EXPECT_EQ(back.UserAnswer.qPAnswer[0].qAnswer[0].qanswer, QStringLiteral("北京"));
}

// U+FEFF is text XML carries: at the start of a value, where a byte order mark would be
// dropped, among control characters that the writer leaves out (which then put it at the
// start), and in the middle, in an attribute and in an answer.
TEST(AnswerFile, ZeroWidthNoBreakSpaceReadsBackWherever)
{
    const QChar feff(0xFEFF);
    const struct {
        QString stored;
        QString readBack;
    } cases[] = {
        {QString(feff), QString(feff)},
        {QString(feff) + feff + "1", QString(feff) + feff + "1"},
        {"1" + QString(feff) + "2", "1" + QString(feff) + "2"},
        {QString(3, QChar(0x14)) + feff + QString(3, QChar(0x14)), QString(feff)},
        {QStringLiteral("\x01") + feff + "1\x0b" + feff, QString(feff) + "1" + feff},
    };
    for (const auto &c : cases) {
        const QByteArray file
            = (QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<UserAnswer><qNum>1</qNum>"
                              "<excecise id=\"9\" zkg=\"")
                + c.stored
                + QStringLiteral("\" type=\"0\" scores=\"5\" ChildNum=\"1\"><answers index=\"1\" childpoint=\"0\">")
                + c.stored + QStringLiteral("</answers></excecise></UserAnswer>"))
                  .toUtf8();
        TDecideScores first;
        ASSERT_TRUE(first.GetUserAnswerFromStream(file)) << file.toHex().toStdString();
        // The reader keeps the control characters as they were stored; only the writer leaves them
        // out.
        EXPECT_EQ(first.UserAnswer.qPAnswer[0].qzkg, c.stored);
        EXPECT_EQ(first.UserAnswer.qPAnswer[0].qAnswer[0].qanswer, c.stored);

        const QByteArray written = first.UserAnswerToXml();
        TDecideScores again;
        ASSERT_TRUE(again.GetUserAnswerFromStream(written)) << written.toStdString();
        EXPECT_EQ(again.UserAnswer.qPAnswer[0].qzkg, c.readBack) << written.toHex().toStdString();
        EXPECT_EQ(again.UserAnswer.qPAnswer[0].qAnswer[0].qanswer, c.readBack) << written.toHex().toStdString();
        // A second write must be byte-stable.
        EXPECT_EQ(again.UserAnswerToXml(), written);
    }
}

TEST(AnswerFile, PointsAsTheNumberFormatWritesThem)
{
    const struct {
        double point;
        const char *text;
    } cases[] = {{0, "0"}, {2.5, "2.5"}, {1000000, "1000000"}, {1.0 / 3, "0.333333333333333"}, {-2, "-2"}};
    for (const auto &c : cases) {
        TDecideScores s;
        s.GetUserAnswerFromPaper("1", 1, "A");
        s.UserAnswer.qPAnswer[0].qpoint = c.point;
        EXPECT_TRUE(s.UserAnswerToXml().contains(QByteArray("scores=\"") + c.text + "\""))
            << c.text << "\n"
            << s.UserAnswerToXml().toStdString();
    }
}

TEST(AnswerFile, Base64LinesOf76Characters)
{
    // 58 bytes: one full line of 76 and a second line of 4, without a line end after it.
    TDecideScores s;
    s.GetUserAnswer2FromPaper("1", 1, std::make_shared<QByteArray>(58, 'z'));
    const QByteArray xml = s.UserAnswerToXml();
    const QByteArray line = QByteArray(57, 'z').toBase64();
    ASSERT_EQ(line.size(), 76);
    // A full line is followed by CRLF. The final short line "eg==" is not: the closing tag follows
    // it directly.
    EXPECT_TRUE(xml.contains(">" + line + "\r\neg==</answers>")) << xml.toStdString();

    TDecideScores back;
    ASSERT_TRUE(back.GetUserAnswerFromStream(xml));
    EXPECT_EQ(*back.UserAnswer.qPAnswer[0].qAnswer[0].qstream, QByteArray(58, 'z'));
}

TEST(AnswerFile, OldFileInGbkStillLoads)
{
    // The bytes are in the ANSI encoding although the header declares utf-8, and the Chinese text
    // must still come back intact.
    const QByteArray old = base::toAnsi(QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<UserAnswer>\r\n  <qNum>1</qNum>\r\n"
        "  <excecise id=\"3\" zkg=\"1\" type=\"2\" scores=\"4\" ChildNum=\"2\">\r\n"
        "    <answers index=\"1\" childpoint=\"0\">两</answers>\r\n"
        "    <answers index=\"2\" childpoint=\"0\">答案：三</answers>\r\n  </excecise>\r\n</UserAnswer>\r\n"));
    TDecideScores s;
    ASSERT_TRUE(s.GetUserAnswerFromStream(old));
    ASSERT_EQ(s.UserAnswer.qNum, 1);
    const TQestionAnswerStru &e = s.UserAnswer.qPAnswer[0];
    EXPECT_EQ(e.qid, "3");
    EXPECT_DOUBLE_EQ(e.qpoint, 4);
    ASSERT_EQ(e.qAnswer.size(), 2);
    EXPECT_EQ(e.qAnswer[0].qanswer, QStringLiteral("两"));
    EXPECT_EQ(e.qAnswer[1].qanswer, QStringLiteral("答案：三"));
}

TEST(AnswerFile, FilesOutsideTheFormatFailAndLeaveNoAnswers)
{
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    const auto one = [](const char *attrs, const char *answers) {
        return QByteArray("<excecise id=\"1\" zkg=\"1\" type=\"1\" scores=\"1\" ") + attrs + ">" + answers
            + "</excecise>";
    };
    const QByteArray good = one("ChildNum=\"1\"", "<answers index=\"1\" childpoint=\"0\">A</answers>");
    const struct {
        const char *name;
        QByteArray doc;
    } cases[] = {
        {"not XML", "<UserAnswer><qNum>1</qNum>"},
        {"empty", ""},
        {"qNum not first", "<UserAnswer>" + good + "<qNum>1</qNum></UserAnswer>"},
        {"no qNum", "<UserAnswer>" + good + "</UserAnswer>"},
        {"second qNum", "<UserAnswer><qNum>1</qNum>" + good + "<qNum>2</qNum></UserAnswer>"},
        {"qNum not a number", "<UserAnswer><qNum>one</qNum>" + good + "</UserAnswer>"},
        {"qNum negative", "<UserAnswer><qNum>-1</qNum></UserAnswer>"},
        {"qNum beyond the file", "<UserAnswer><qNum>2000000000</qNum>" + good + "</UserAnswer>"},
        {"more excecise than qNum", "<UserAnswer><qNum>1</qNum>" + good + good + "</UserAnswer>"},
        {"index not an integer",
            "<UserAnswer><qNum>1</qNum>" + one("ChildNum=\"1\"", "<answers index=\"1.5\" childpoint=\"0\">A</answers>")
                + "</UserAnswer>"},
        {"more answers than ChildNum",
            "<UserAnswer><qNum>1</qNum>"
                + one("ChildNum=\"1\"", "<answers index=\"1\">A</answers><answers index=\"2\">B</answers>")
                + "</UserAnswer>"},
    };
    // Each case begins with an earlier answer to id 5, so the test checks that a failed load
    // leaves UserAnswer empty rather than keeping the old answer.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TDecideScores s;
        s.GetUserAnswerFromPaper("5", 1, "old");
        // qNum must come first and only once, and must be a non-negative number the file can hold.
        // There may be no more excecise elements than qNum and no more answers than ChildNum, and
        // an index must be an integer.
        EXPECT_FALSE(s.GetUserAnswerFromStream(head + c.doc));
        EXPECT_EQ(s.UserAnswer.qNum, 0);
        EXPECT_TRUE(s.UserAnswer.qPAnswer.isEmpty());
    }

    // Elements of other names are passed over but keep their place: the entry after one
    // fills the second slot.
    TDecideScores s;
    ASSERT_TRUE(s.GetUserAnswerFromStream(head + "<UserAnswer><qNum>2</qNum><note/>" + good + "</UserAnswer>"));
    ASSERT_EQ(s.UserAnswer.qPAnswer.size(), 2);
    // The note takes slot 0 as an empty entry.
    EXPECT_TRUE(s.UserAnswer.qPAnswer[0].qid.isEmpty());
    EXPECT_EQ(s.UserAnswer.qPAnswer[1].qid, "1");
    // A count that does not convert leaves points and count at zero.
    ASSERT_TRUE(
        s.GetUserAnswerFromStream(head + "<UserAnswer><qNum>1</qNum>" + one("ChildNum=\"x\"", "") + "</UserAnswer>"));
    // Even with scores="1", the unconvertible ChildNum reads the points back as 0.
    EXPECT_DOUBLE_EQ(s.UserAnswer.qPAnswer[0].qpoint, 0);
    EXPECT_EQ(s.UserAnswer.qPAnswer[0].qChildNum, 0);
}

} // namespace
