/*
 * Review window for a stored attempt of any column. Before either format is shown, the column's
 * paper features are switched on. Afterwards the column's extras are added: the transcript for
 * column 5 in the first format and for columns 3 and 5 in the second, and grade images with score
 * digits for column 2.
 */
#include "client/papers/PreviewHistoryRecordFrm.h"

#include "platform/richview/RichView.h"

#include <cmath>

void TFrmPreviewHistoryRecord::SwitchFeaturesForColumn()
{
    const int column = m_item.column;
    // Other columns keep the features the window was made with. Column 3 gains the attempt
    // features, subjective boxes and transcript; column 7 gains the remedy tip and the remedy
    // filter.
    if (column != 2 && column != 3 && column != 5 && column != 7)
        return;
    FFeatures |= AttemptFeatures;
    if (column == 3 || column == 5)
        FFeatures |= PaperFeature::InsertZGQues | PaperFeature::InsertTranscript;
    if (column == 7)
        FFeatures |= PaperFeature::InsertDzxyTip | PaperFeature::ShowDzxy;
}

void TFrmPreviewHistoryRecord::ShowOldPaper(QByteArray *, const TIntSet &)
{
    SwitchFeaturesForColumn();
    ShowStoredOldPaper();
}

void TFrmPreviewHistoryRecord::ShowOldResult(int n)
{
    TFrmPreviewBase::ShowOldResult(n);
    if (m_item.column == 5) {
        // Both transcript passes run here, points first, matching what the answering window does
        // across show and commit.
        FillTranscriptOld(*rvePreview, true);
        FillTranscriptOld(*rvePreview, false);
    } else if (m_item.column == 2) {
        InsertGradeImages(*rvePreview);
        ShowScoreDigits(*rvePreview, int(std::nearbyint(FScores->FZGPoint + FScores->FPoint)));
    }
}

void TFrmPreviewHistoryRecord::ShowNewPaper(QByteArray *, const TIntSet &)
{
    SwitchFeaturesForColumn();
    // Nothing more is added when the stored attempt could not be shown.
    if (!ShowStoredNewPaper(TestID))
        return;
    const int column = m_item.column;
    if (column == 3 || column == 5) {
        // The last fill of the points leaves the subjective cell without edit handling.
        FillTranscriptNew(*rvePreview, true);
        FillTranscriptNew(*rvePreview, false);
        FillTranscriptNew(*rvePreview, true);
    } else if (column == 2) {
        InsertGradeImages(*rvePreview);
        ShowScoreDigits(*rvePreview, int(std::nearbyint(FScores->FZGPoint + FScores->FPoint)));
    }
    // Applies to every column, including those with no extras.
    LockAnswerControls(*rvePreview);
}
