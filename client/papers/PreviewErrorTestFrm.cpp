/*
 * Wrong-question review window. Both formats are shown from the stored attempt named by TestID,
 * and the passed stream and error set are ignored. ShowOldResult only forwards to the base.
 */
#include "client/papers/PreviewErrorTestFrm.h"

TFrmPreviewErrorTest::TFrmPreviewErrorTest(QWidget *owner)
    : TFrmPreviewBase(owner, AttemptFeatures | PaperFeature::InsertZGQues | PaperFeature::ShowErrorQues)
{
}

void TFrmPreviewErrorTest::ShowOldPaper(QByteArray *, const TIntSet &)
{
    ShowStoredOldPaper();
}

void TFrmPreviewErrorTest::ShowOldResult(int n)
{
    TFrmPreviewBase::ShowOldResult(n);
}

// Unlike the history review, the controls are not locked after the stored paper is shown.
void TFrmPreviewErrorTest::ShowNewPaper(QByteArray *, const TIntSet &)
{
    // The answer controls stay clickable here.
    ShowStoredNewPaper(TestID);
}
