/*
 * Keeps the student's answers in UserAnswer by question id, each entry holding sub-answers by
 * index. The text setter overwrites the answer at an existing index or appends a new one, while
 * the stream setter always appends. Both create the question's entry on first use. qNum counts
 * entries and qChildNum counts sub-answers appended to an entry.
 */
#include "client/papers/DecideScores.h"

TDecideScores::TDecideScores(TFrmPreviewBase *parentForm) : FParentForm(parentForm) {}

TDecideScores::~TDecideScores()
{
    StdAnswer.clear();
    UserAnswer.clear();
}

bool TDecideScores::GetUserAnswerFromPaper(const QString &qid, int qindex, const QString &answer)
{
    bool found = false;
    // Every entry with this id is updated, not only the first.
    for (TQestionAnswerStru &entry : UserAnswer.qPAnswer) {
        if (entry.qid != qid)
            continue;
        found = true;
        bool hasIndex = false;
        for (TAnswer &sub : entry.qAnswer) {
            // Every sub-answer with this index is overwritten, so duplicates all take the new
            // text.
            if (sub.qIndex == qindex) {
                sub.qanswer = answer;
                hasIndex = true;
            }
        }
        if (!hasIndex) {
            TAnswer sub;
            sub.qIndex = qindex;
            sub.qanswer = answer;
            entry.qAnswer.append(sub);
            // qChildNum grows only when a sub-answer is appended, not when one is overwritten.
            ++entry.qChildNum;
        }
    }
    if (!found) {
        TQestionAnswerStru entry;
        entry.qid = qid;
        TAnswer sub;
        sub.qIndex = qindex;
        sub.qanswer = answer;
        entry.qAnswer.append(sub);
        entry.qChildNum = 1;
        UserAnswer.qPAnswer.append(entry);
        ++UserAnswer.qNum;
    }
    // Never reports failure.
    return true;
}

bool TDecideScores::GetUserAnswer2FromPaper(const QString &qid, int qindex,
                                            const TAnswerStream &answer)
{
    bool found = false;
    for (TQestionAnswerStru &entry : UserAnswer.qPAnswer) {
        if (entry.qid != qid)
            continue;
        found = true;
        // The index is not checked, so a second stream for the same index adds another sub-answer.
        TAnswer sub;
        sub.qIndex = qindex;
        sub.qstream = answer;
        entry.qAnswer.append(sub);
        ++entry.qChildNum;
        // qAnswerFlag is set here and in the new entry below; the text setter never touches it.
        entry.qAnswerFlag = true;
    }
    if (!found) {
        TQestionAnswerStru entry;
        entry.qid = qid;
        TAnswer sub;
        sub.qIndex = qindex;
        sub.qstream = answer;
        entry.qAnswer.append(sub);
        entry.qChildNum = 1;
        entry.qAnswerFlag = true;
        UserAnswer.qPAnswer.append(entry);
        ++UserAnswer.qNum;
    }
    return true;
}
