#include "client/papers/PreviewWeekErrorFrm.h"

#include "client/data/Common.h"
#include "platform/richview/RichView.h"

void TFrmPreviewWeekError::SwitchFeatures()
{
    FOnTestEvent = FlagEvent;
    FOnInsertImport = FlagEvent;
    FOnHideAnswerAnalysisEvent = FlagEvent;
    FOnInsertZGQues = FlagEvent;
    FOnShowWeekError = FlagEvent;
}

void TFrmPreviewWeekError::ShowCswFile()
{
    if (ct == ctSecond) {
        ShowErrorListFile(WeekErrorFileName);
        return;
    }
    // First-format weekly files are shown through their answer file only.
    WriteLog(QStringLiteral("error.log"), QStringLiteral("ShowCswFile"),
        QStringLiteral("first-format weekly files are not shown: ") + WeekErrorFileName);
}

void TFrmPreviewWeekError::ShowErrorListFile(const QString &fileName)
{
    SwitchFeatures();
    TFrmPreviewBase::ShowErrorListFile(fileName);
    if (!FTestObj)
        return;
    FTestObj->ReviewTest2();
    InsertNewResults(paperXmlPath());
    CaretToStart(*rvePreview);
    rvePreview->setReadOnly(true);
    LockAnswerControls(*rvePreview);
}

void TFrmPreviewWeekError::ShowOldResult(int)
{
    if (UserAnswerMem)
        FScores->GetUserAnswerFromStream(*UserAnswerMem);
    SyncOldUserAnswers();
    FScores->CalculateScores();
    InsertOldResults(WeekErrorFileName);
    LockAnswerControls(*rvePreview);
    CaretToEnd(*rvePreview);
    rvePreview->selectCurrentLine();
    rvePreview->scrollToTop();
    SelectQuestion(*rvePreview, ErrorQesNo);
}
