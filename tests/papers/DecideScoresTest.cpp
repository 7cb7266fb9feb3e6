/*
 * Tests how TDecideScores gathers a paper's answers into UserAnswer. Text answers are keyed by
 * question id and sub-answer index: a repeated pair replaces its text, and qNum counts distinct
 * ids. Stream answers are appended even for a repeated index, and they mark their question's entry
 * with qAnswerFlag.
 */
#include "client/papers/DecideScores.h"

#include <gtest/gtest.h>

namespace {

TEST(DecideScoresCollect, TextAnswersMergeByIdAndIndex)
{
    TDecideScores s;
    EXPECT_TRUE(s.GetUserAnswerFromPaper("7", 1, "A"));
    EXPECT_TRUE(s.GetUserAnswerFromPaper("7", 2, "B"));
    // Question 7 keeps two sub-answers, and index 1 ends with "C".
    EXPECT_TRUE(s.GetUserAnswerFromPaper("7", 1, "C")); // replaces, no new sub-answer
    EXPECT_TRUE(s.GetUserAnswerFromPaper("9", 1, "x"));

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
    // An entry made only from text answers has the flag off, an empty qzkg and type 0.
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
    // The same id and index as the first stream still adds a second sub-answer, which has an empty
    // text.
    EXPECT_TRUE(s.GetUserAnswer2FromPaper("3", 1, second));

    const TQestionAnswerStru &q = s.UserAnswer.qPAnswer[0];
    EXPECT_EQ(s.UserAnswer.qNum, 1);
    EXPECT_EQ(q.qChildNum, 2);
    ASSERT_EQ(q.qAnswer.size(), 2);
    EXPECT_EQ(q.qAnswer[0].qstream, first);
    EXPECT_EQ(q.qAnswer[1].qstream, second);
    EXPECT_EQ(q.qAnswer[1].qIndex, 1);
    EXPECT_TRUE(q.qAnswer[1].qanswer.isEmpty());

    // A text answer to an entry created by a stream keeps the flag.
    s.GetUserAnswerFromPaper("3", 2, "t");
    EXPECT_TRUE(s.UserAnswer.qPAnswer[0].qAnswerFlag);
    EXPECT_EQ(s.UserAnswer.qPAnswer[0].qChildNum, 3);
}

} // namespace
