#pragma once

// Types the paper window declares and its openers, engines and savers share.

#include "client/papermodel/IntSet.h"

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

// The item an engine works on, and whose attempt it is: what the package header and the
// paper's root said when the window opened it. The engines take it as a value, so another
// window opening a paper since cannot change what this one scores and saves under.
struct TPaperItem {
    QString userId;
    int grade = 0;
    int subject = 0;
    int column = 0;
    int version = 0;
    QString title;

    // The item as the current-item globals hold it (what the opener and the paper's root
    // set; ApplyPaperRoot).
    static TPaperItem fromGlobals();
};

// The failed basic test a remedy paper answers, and its wrong questions.
struct TDuiZhengXiaYao {
    QString BaseTestID;
    QString DuiZhengID;
    TIntSet ErrorQesRec;
};
