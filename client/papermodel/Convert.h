#pragma once

#include "client/papermodel/QuesType.h"

#include <QString>

// The `type` codes of second-format papers and the codes stored in `TestDetail`.
class TConvert {
public:
    // "1" select, "2" fill-in, "3" true/false, "4" line matching, "5"/"6" written, "8"
    // composite; anything else (also "0" and empty) reads as fill-in.
    static TQuesType GetQuesTypebyNum(const QString &s);
    // The stored code; `result` is left as it was for a type without one (qtMultiSelect).
    static void GetQesTypeValue(TQuesType qt, QString &result);
    static QString GetQesTypeValue(TQuesType qt);
};
