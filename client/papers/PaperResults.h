#pragma once

// What a paper window adds to its page once answers are scored: the result box under each
// question, the transcript table of the tests that have one, and a basic test's score
// digits. It works on the window's page with the window's scores and attempt.

class QString;
class TFrmPreviewBase;

namespace rv {
class RichView;
}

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
