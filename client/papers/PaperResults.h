#pragma once

// What a paper window adds to its page once answers are scored: the result box under each
// question, the transcript table of the tests that have one, and a basic test's score
// digits. It works on the window's page with the window's scores and attempt.

#include <QString>

#include <optional>

class TFrmPreviewBase;

namespace rv {
class RichView;
}

// The rules of the self-assessed subjective score and of the score digits, apart from the
// page so they can be checked on their own.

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

class PaperResults {
public:
    explicit PaperResults(TFrmPreviewBase &window) : w(window) { }

    // Result boxes of the first format (from the scores' standard and student answers) and
    // of the second (from the attempt's question objects).
    void InsertOldResults(const QString &xmlFile);
    void InsertNewResults(const QString &xmlFile);
    // The empty score pictures of a basic test, then its digits.
    void InsertGradeImages(rv::RichView &edit);
    void ShowScoreDigits(rv::RichView &edit, int score);

    // The transcript: the empty table (flag: a new attempt), then its points or its scores
    // with the self-assessed subjective cell.
    void InsertTranscriptTable(rv::RichView &edit, bool flag);
    void FillTranscriptOld(rv::RichView &edit, bool points);
    void FillTranscriptNew(rv::RichView &edit, bool points);

private:
    TFrmPreviewBase &w;
};
