#pragma once

// The first-format (".csw") scoring engine and the answer records it shares with the paper
// window: the window collects into `UserAnswer`, the engine derives `StdAnswer` from the
// paper XML, scores, and writes and reads the ".ans" answer file.

#include "client/papermodel/IntSet.h"
#include "client/papermodel/PendingAttempt.h"
#include "client/papermodel/PreviewTypes.h"
#include "platform/db/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVector>

#include <memory>

namespace db {
class Connection;
}

// An answer stream: the plain text of a written answer, in the ANSI code page (GBK) as
// plain-text saves write it. Producers (the answer collection, the answer-file reader)
// create it; the sets share it.
using TAnswerStream = std::shared_ptr<QByteArray>;

// One sub-answer.
struct TAnswer {
    int qIndex = 0;
    double qpoint = 0;
    QString qanswer;
    TAnswerStream qstream;
    bool qResult = false;
    int qOptNum = 0;
};

// One question.
struct TQestionAnswerStru {
    QString qid;
    QString qzkg;
    int qtype = 0;
    double qpoint = 0;
    QString qKnowledge;
    QString qAnalysys;
    QString qDifficult;
    QString qImportant;
    QString qLevel;
    int qChildNum = 0;
    QString qSpare;
    bool qAnswerFlag = false;
    QVector<TAnswer> qAnswer;
};

struct TPapersAnswer {
    int qNum = 0;
    QVector<TQestionAnswerStru> qPAnswer;

    void clear()
    {
        qNum = 0;
        qPAnswer.clear();
    }
};

// What scoring and saving read of the owning window: its item, which the window fills before
// the standard answers are read and again before saving, and the package and remedy it
// holds, filled before closing.
struct TPaperWindowInfo {
    TPaperItem Item;
    QString FCurCswFileName;
    QString FileId;
    TDuiZhengXiaYao DuiZhengXiaYao;
};

class TDecideScores {
public:
    TDecideScores();
    ~TDecideScores();

    // False when the paper XML cannot be read.
    bool GetStandardAnswer(const QByteArray &xmlFileStream, const TIntSet &testErrorSet);
    bool GetUserAnswerFromPaper(const QString &qid, int qindex, const QString &answer);
    bool GetUserAnswer2FromPaper(const QString &qid, int qindex, const TAnswerStream &answer);
    // False on a document outside the format; the user set is then empty.
    bool GetUserAnswerFromStream(const QByteArray &stream);
    double CalculateScores();
    QByteArray UserAnswerToXml() const;

    // Keeps the committed attempt on disk (PendingAttempt.h) as it stands now, under the id
    // given it the first time: at the commit, and again when the student changes the
    // self-score. False when the disk refused it.
    bool KeepCommittedAttempt();
    // Whether the newest version of the attempt is on disk (kept, or stored by the save).
    bool CommittedAttemptKept() const { return m_attempt.kept(); }
    // Stores the attempt kept (kept now when it was not): the answer file, then every row in
    // one transaction on the main connection; true once committed, with its id. On a failure
    // no row stays, and the student is told whether it is kept for later or lost.
    bool SavePaperResult(QString &TestID);
    // The answer file's path below the program folder, as TestResult keeps it:
    // "csw\\" user "\\" subject "\\answers\\" paper "_" commit time ".ans".
    QString AnswerFileName() const;

    TPaperWindowInfo WindowInfo;
    // Rows of the commit's other work that its save stores with it (the weekly file's).
    TAttemptRows JoinedRows;

    TPapersAnswer StdAnswer;
    TPapersAnswer UserAnswer;
    double FPoint = 0;
    double FZGPoint = 0;
    double FPaperKGPoint = 0;
    double FPaperZGPoint = 0;
    double FCostTime = 0; // days, as date-time differences are kept
    QDateTime FCommitTime;
    TIntSet FErrorSet;

private:
    TQestionAnswerStru *findUserEntry(const QString &qid);
    const TQestionAnswerStru *findUserEntry(const QString &qid) const;
    bool readUserAnswer(const QByteArray &stream, QString &error);

    // What SavePaperResult stores, in the order it stores it. A failure when a question id
    // is not a number.
    db::Result AttemptRows(TAttemptRows &rows);
    db::Result SaveTestDetail(const QString &testId, TAttemptRows &rows);
    void SaveKnowledgeToUpload(TAttemptRows &rows);
    void SaveAbilityToUpload(TAttemptRows &rows);

    QString m_attemptId; // given when the rows are first made
    TCommittedAttempt m_attempt;
};

// True when the trimmed standard splits at "_" into two or more parts and the user text
// equals one of them.
bool MatchAlternatives(const QString &standard, const QString &user);
