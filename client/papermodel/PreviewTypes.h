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

// The failed basic test a remedy paper answers, and its wrong questions.
struct TDuiZhengXiaYao {
    QString BaseTestID;
    QString DuiZhengID;
    TIntSet ErrorQesRec;
};
