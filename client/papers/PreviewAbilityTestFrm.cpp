/*
 * Ties the ability test to the base window's shared paths. It builds with the attempt features
 * plus subjective questions and the transcript, shows and commits both formats as an ability test,
 * and fills the transcript after second-format results.
 */
#include "client/papers/PreviewAbilityTestFrm.h"

#include "platform/richview/RichView.h"

TFrmPreviewAbilityTest::TFrmPreviewAbilityTest(QWidget *owner)
    : TFrmPreviewTestBase(owner, AttemptFeatures | PaperFeature::InsertZGQues | PaperFeature::InsertTranscript)
{
}

void TFrmPreviewAbilityTest::ShowOldPaper(QByteArray *, const TIntSet &)
{
    // The stream and error set passed in are ignored; the first-format page is drawn from the
    // window's own error-question record.
    ShowOldTestPaper(DuiZhengXiaYao.ErrorQesRec, false);
}

void TFrmPreviewAbilityTest::ShowNewPaper(QByteArray *stream, const TIntSet &errorSet)
{
    ShowNewTestPaper(stream, errorSet);
}

bool TFrmPreviewAbilityTest::CommitOldPaper()
{
    return CommitOldTest(TTestKind::Ability);
}

bool TFrmPreviewAbilityTest::CommitNewPaper()
{
    return CommitNewTest(TTestKind::Ability);
}

void TFrmPreviewAbilityTest::AfterNewResults()
{
    FillTranscriptNew(*rvePreview, false);
}
