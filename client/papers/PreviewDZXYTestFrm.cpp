#include "client/papers/PreviewDZXYTestFrm.h"

#include "client/data/WindowMessages.h"

TFrmPreviewDZXYTest::TFrmPreviewDZXYTest(QWidget *owner)
    : TFrmPreviewTestBase(owner, AttemptFeatures | PaperFeature::InsertDzxyTip | PaperFeature::ShowDzxy)
{
}

void TFrmPreviewDZXYTest::ShowOldPaper(QByteArray *, const TIntSet &)
{
    ShowOldTestPaper(DuiZhengXiaYao.ErrorQesRec, false);
}

void TFrmPreviewDZXYTest::ShowNewPaper(QByteArray *stream, const TIntSet &errorSet)
{
    ShowNewTestPaper(stream, errorSet);
}

bool TFrmPreviewDZXYTest::CommitOldPaper()
{
    return CommitOldTest(TTestKind::Remedy);
}

bool TFrmPreviewDZXYTest::CommitNewPaper()
{
    return CommitNewTest(TTestKind::Remedy);
}

// An opener that is gone by now (the summary closes after opening the paper) gets nothing:
// its handle is no longer registered, and a handle of 0 is never posted to.
void TFrmPreviewDZXYTest::AfterOldResults()
{
    if (CallFormHandle)
        win::postMessage(CallFormHandle, WM_DZXYCOMMIT, 0, 0);
}

void TFrmPreviewDZXYTest::AfterNewResults()
{
    AfterOldResults();
}
