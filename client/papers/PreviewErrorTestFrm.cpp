#include "client/papers/PreviewErrorTestFrm.h"

void TFrmPreviewErrorTest::SwitchFeatures()
{
    FOnTestEvent = FlagEvent;
    FOnInsertImport = FlagEvent;
    FOnHideAnswerAnalysisEvent = FlagEvent;
    FOnInsertZGQues = FlagEvent;
    FOnShowErrorQues = FlagErrorQuesEvent;
}

void TFrmPreviewErrorTest::ShowOldPaper(QByteArray *, const TIntSet &)
{
    SwitchFeatures();
    ShowStoredOldPaper();
}

void TFrmPreviewErrorTest::ShowOldResult(int n)
{
    TFrmPreviewBase::ShowOldResult(n);
}

void TFrmPreviewErrorTest::ShowNewPaper(QByteArray *, const TIntSet &)
{
    SwitchFeatures();
    // The answer controls stay clickable here.
    ShowStoredNewPaper(TestID);
}
