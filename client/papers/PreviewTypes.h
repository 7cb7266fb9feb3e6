#pragma once

// Types the paper window declares and its openers, engines and savers share.

#include "client/papers/IntSet.h"

#include <QFlags>
#include <QString>
#include <QtGlobal>

// How a paper window shows its paper (one byte).
enum TCswShowType : quint8 {
    cstYaoDian = 0,
    cstBaseTest = 1,
    cstCompreTest = 2,
    cstDuiZheng = 3,
    cstAbility = 4,
    cstErrRecord = 5,
    cstTestRecord = 6,
    cstWeekErr = 7,
};

// What a window kind adds to or leaves out of a second-format page; each kind passes its own
// set to the window. The first format decides by column and show type instead.
enum class PaperFeature : unsigned {
    TestEvent = 1u << 0, // an attempt object and one question object per question
    InsertImport = 1u << 1, // the information line above each question and composite child
    HideAnswerAnalysis = 1u << 2, // "answer" and "analysis" elements are not shown
    InsertZGQues = 1u << 3, // written-answer boxes after subjective questions and children
    InsertTranscript = 1u << 4, // the transcript table
    InsertDzxyTip = 1u << 5, // the remedy tip line
    ShowDzxy = 1u << 6, // only the remedy paper's wrong questions
    ShowErrorQues = 1u << 7, // only the one wrong question and its listed children
    ShowWeekError = 1u << 8, // the origin line of each exercise of a weekly file
};
Q_DECLARE_FLAGS(PaperFeatures, PaperFeature)
Q_DECLARE_OPERATORS_FOR_FLAGS(PaperFeatures)

// What every test and review kind shows: the attempt with its question objects, the
// information lines, and no reference answers or explanations until the results.
constexpr PaperFeatures AttemptFeatures
    = PaperFeature::TestEvent | PaperFeature::InsertImport | PaperFeature::HideAnswerAnalysis;

// The failed basic test a remedy paper answers, and its wrong questions.
struct TDuiZhengXiaYao {
    QString BaseTestID;
    QString DuiZhengID;
    TIntSet ErrorQesRec;
};
