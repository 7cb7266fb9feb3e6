/*
 * Basic test window. Both paper formats go through the shared test steps and commit as
 * TTestKind::Basic. After the result boxes, grade images and the rounded score digits are added to
 * the page. The first format passes the remedy record's error questions as its standard set.
 */
#include "client/papers/PreviewBasicTestFrm.h"

#include "client/widgets/ClickLabel.h"
#include "platform/richview/RichView.h"

#include <cmath>

TFrmPreviewBasicTest::TFrmPreviewBasicTest(QWidget *owner) : TFrmPreviewTestBase(owner, AttemptFeatures)
{
    lblCommit->move(822, 25);
}

void TFrmPreviewBasicTest::ShowOldPaper(QByteArray *, const TIntSet &)
{
    ShowOldTestPaper(DuiZhengXiaYao.ErrorQesRec, false);
}

void TFrmPreviewBasicTest::ShowNewPaper(QByteArray *stream, const TIntSet &errorSet)
{
    ShowNewTestPaper(stream, errorSet);
}

bool TFrmPreviewBasicTest::CommitOldPaper()
{
    return CommitOldTest(TTestKind::Basic);
}

bool TFrmPreviewBasicTest::CommitNewPaper()
{
    return CommitNewTest(TTestKind::Basic);
}

void TFrmPreviewBasicTest::AfterOldResults()
{
    // Only the first format moves the caret here, because CommitNewTest already calls CaretToStart
    // before AfterNewResults.
    CaretToStart(*rvePreview);
    InsertGradeImages(*rvePreview);
    // Objective and subjective points are added and rounded to nearest under the default rounding
    // mode, where ties go to even: 71.5 + 12 = 83.5 shows as 84.
    ShowScoreDigits(*rvePreview, int(std::nearbyint(FScores->FZGPoint + FScores->FPoint)));
}

void TFrmPreviewBasicTest::AfterNewResults()
{
    InsertGradeImages(*rvePreview);
    // Without an attempt object the digits show 0; otherwise they show the test info's KGScores,
    // rounded the same way.
    ShowScoreDigits(*rvePreview, FTestObj ? int(std::nearbyint(FTestObj->testInfo.KGScores)) : 0);
}
