#pragma once

// The records of second-format papers: one question's data, its knowledge points, the wrong
// questions of an attempt and the attempt's own data.

#include "client/papermodel/CswType.h"
#include "client/papermodel/IntSet.h"
#include "client/papermodel/QuesType.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

struct TKnowledge {
    int KnowledgeID = 0;
    QString KnowledgeTitle;
    bool operator==(const TKnowledge &) const = default;
};
using AKnowledge = QVector<TKnowledge>;

using AString = QStringList;

// One question's data.
struct TQues {
    int id = 0; // `ExciseIndex`; a composite's child: its `id`
    int ParentID = -1; // -1 at top level; a child: its composite's number
    int AbilityIndex = 0;
    int Difficulty = 0;
    int Important = 0;
    AKnowledge Knowledge;
    TQuesType QType = qtFillblank;
    QString ZKG; // "1" objective (scored), "2" subjective (written)
    float Point = 0; // full points
    float Scores = 0; // points obtained
    QString AnswerStr; // the standard answer as text
    QString UserAnswerStr; // the student's answer as text
    QString AnalysisStr; // the explanation
};

// A wrongly answered objective question; for a composite, its wrong children.
struct TErrorQes {
    int Id = 0;
    TIntSet childQesId;
};
using AErrorQes = QVector<TErrorQes>;

// One attempt at a second-format paper.
struct TTestStru {
    QString TestID; // the `TestResult.PKID`
    QString RelativeTID; // a remedy paper: the failed basic test it follows
    QString UserId;
    QString FileID; // all digits for a composed paper, else a courseware file id
    int Grade = 0;
    int Subject = 0;
    int ColumnType = 0;
    int Version = 0;
    QString Title;
    QString FileName; // package file name with its extension, no folder
    QDateTime TestTime; // when the paper was shown
    double CostTime = 0; // elapsed time at commit, in days (a time of day)
    float Point = 0; // KGPoint + ZGPoint
    float KGPoint = 0; // full points of the objective questions
    float ZGPoint = 0; // full points of the written questions
    float Score = 0; // points obtained by the question objects
    float ZGScores = 0; // the student's own score for the written answers
    float KGScores = 0; // as Score
    QString AnswerFileName; // unused by this format
    QString Analysis; // unused by this format
    TCswType TestFileVer = ctFirst;
};
