#include "client/papers/PreviewAbilityTestFrm.h"

#include "platform/richview/RichView.h"

void TFrmPreviewAbilityTest::SwitchFeatures()
{
    FOnTestEvent = FlagEvent;
    FOnInsertImport = FlagEvent;
    FOnHideAnswerAnalysisEvent = FlagEvent;
    FOnInsertZGQues = FlagEvent;
    FOnInsertTranscript = FlagEvent;
}

void TFrmPreviewAbilityTest::ShowOldPaper(QByteArray *, const TIntSet &)
{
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
