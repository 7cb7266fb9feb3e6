#pragma once

// What a paper window adds to its page once answers are scored: the result box under each
// question, the transcript table of the tests that have one, and a basic test's score
// digits. It works on the window's page with the window's scores and attempt.

#include "client/papermodel/IntSet.h"
#include "platform/richview/StyleSheet.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class PaperRenderer;
class TDecideScores;
class TTestBaseObj;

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

// What the result boxes and the transcript use of their window; each outlives the
// PaperResults built on it.
struct PaperResultsHost {
    rv::RichView *const &page;
    const rv::StyleSheetPtr &boxStyles;
    // The references and explanations of the boxes are rendered as the page renders them.
    PaperRenderer &renderer;
    const QByteArray &paperXml;
    const QString &folder; // the unpack folder the paper's pictures are read from
    const std::unique_ptr<TDecideScores> &scores; // the first format's
    const std::unique_ptr<TTestBaseObj> &attempt; // the second format's
    // First-format bookkeeping: question k's "type-id" and the page item ending it.
    const QStringList &typeList;
    const QStringList &testEnd;
    // A window showing one wrong question gives boxes to the listed children only (all when
    // none are listed) and to no subjective child; otherwise every child gets one.
    bool onlyErrorChildren;
    const TIntSet &errorChildren;
    // The student changed the self-assessed score of the attempt.
    std::function<void()> selfScored;
};

class PaperResults {
public:
    explicit PaperResults(PaperResultsHost host) : h(std::move(host)) { }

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
    PaperResultsHost h;
};
