#include "client/papers/PreviewHistoryRecordFrm.h"

#include "client/data/Common.h"
#include "client/widgets/ClickLabel.h"
#include "platform/richview/RichView.h"

#include <cmath>

void TFrmPreviewHistoryRecord::SwitchFeaturesForColumn()
{
    const int column = m_item.column;
    if (column != 2 && column != 3 && column != 5 && column != 7)
        return;
    FOnTestEvent = FlagEvent;
    FOnInsertImport = FlagEvent;
    FOnHideAnswerAnalysisEvent = FlagEvent;
    if (column == 3 || column == 5) {
        FOnInsertZGQues = FlagEvent;
        FOnInsertTranscript = FlagEvent;
    }
    if (column == 7) {
        FOnInsertDzxyTip = FlagEvent;
        FOnShowDzxy = FlagEvent;
    }
}

void TFrmPreviewHistoryRecord::ShowOldPaper(QByteArray *, const TIntSet &)
{
    SwitchFeaturesForColumn();
    TFrmPreviewBase::ShowOldPaper(CswMemery.get(), DuiZhengXiaYao.ErrorQesRec);
    if (!FScores->GetStandardAnswer(XmlCswMemery, DuiZhengXiaYao.ErrorQesRec)) {
        ShowInfoBox(handle(), QStringLiteral("读取试卷标准答案失败，请重试"), QStringLiteral("提示"));
        return;
    }
    ShowOldResult(0);
    lblPreview->show();
    lblPrint->show();
}

void TFrmPreviewHistoryRecord::ShowOldResult(int n)
{
    TFrmPreviewBase::ShowOldResult(n);
    if (m_item.column == 5) {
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
    TFrmPreviewBase::ShowNewPaper(CswMemery.get(), TIntSet());
    if (!FTestObj)
        return;
    // The review opener names the attempt through a property when it has no field to set.
    if (TestID.isEmpty())
        TestID = property("TestID").toString();
    FTestObj->testInfo.TestID = TestID;
    FTestObj->ReviewTest();
    InsertNewResults(paperXmlPath());
    CaretToStart(*rvePreview);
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
    LockAnswerControls(*rvePreview);
}
