#pragma once

// Kinds of second-format question. The order is stored nowhere but matches the paper
// tools' numbering, so it must not change.
enum TQuesType : int {
    qtFillblank = 0,
    qtSelect = 1,
    qtMultiSelect = 2,
    qtJudge = 3,
    qtLine = 4,
    qtAnswer = 5,
    qtCompre = 6,
};
