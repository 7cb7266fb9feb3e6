#pragma once

// The rules of the transcript's self-assessed subjective score and of the score digits, kept
// apart from the page so they can be checked on their own.

#include <QString>

#include <optional>

// The typed subjective score, or none when it is refused ("未评分"): not a number (with
// wholeNumbers: not a whole number), negative, or above the subjective points. The points
// cell is read as a number in both formats, so a fractional total still takes whole scores.
std::optional<double> EvaluateSelfScore(const QString &pointsCell, const QString &typed, bool wholeNumbers);

// The pictures of the score digits "bit3", "bit2", "bit1" (hundreds, tens, units), relative
// to the program folder. Scores are shown between 0 and 999.
struct TScoreDigits {
    QString hundreds;
    QString tens;
    QString units;
};
TScoreDigits ScoreDigitPictures(int score);
