/*
 * Maps between the numeric question-type codes and TQuesType values, in both directions.
 */
#include "client/papermodel/Convert.h"

TQuesType TConvert::GetQuesTypebyNum(const QString &s)
{
    if (s == QLatin1String("1"))
        return qtSelect;
    if (s == QLatin1String("2"))
        return qtFillblank;
    if (s == QLatin1String("3"))
        return qtJudge;
    if (s == QLatin1String("4"))
        return qtLine;
    // Both 5 and 6 read as written, but writing always gives 6, so 5 does not round-trip.
    if (s == QLatin1String("5") || s == QLatin1String("6"))
        return qtAnswer;
    if (s == QLatin1String("8"))
        return qtCompre;
    return qtFillblank;
}

void TConvert::GetQesTypeValue(TQuesType qt, QString &result)
{
    switch (qt) {
    case qtSelect:
        result = QStringLiteral("1");
        break;
    case qtFillblank:
        result = QStringLiteral("2");
        break;
    case qtJudge:
        result = QStringLiteral("3");
        break;
    case qtLine:
        result = QStringLiteral("4");
        break;
    case qtAnswer:
        result = QStringLiteral("6");
        break;
    case qtCompre:
        result = QStringLiteral("8");
        break;
    // No code is set here, so result keeps what the caller passed in, and the returning overload
    // then gives an empty string.
    case qtMultiSelect:
        break;
    }
}

QString TConvert::GetQesTypeValue(TQuesType qt)
{
    QString result;
    GetQesTypeValue(qt, result);
    return result;
}
