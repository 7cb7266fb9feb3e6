#include "client/papers/PreviewErrorTestFrm.h"

#include "client/data/Common.h"
#include "client/widgets/ClickLabel.h"
#include "platform/richview/RichView.h"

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
    TFrmPreviewBase::ShowOldPaper(CswMemery.get(), DuiZhengXiaYao.ErrorQesRec);
    if (!FScores->GetStandardAnswer(XmlCswMemery, DuiZhengXiaYao.ErrorQesRec)) {
        ShowInfoBox(handle(), QStringLiteral("读取试卷标准答案失败，请重试"), QStringLiteral("提示"));
        return;
    }
    ShowOldResult(0);
    lblPreview->show();
    lblPrint->show();
}

void TFrmPreviewErrorTest::ShowOldResult(int n)
{
    TFrmPreviewBase::ShowOldResult(n);
}

void TFrmPreviewErrorTest::ShowNewPaper(QByteArray *, const TIntSet &)
{
    SwitchFeatures();
    TFrmPreviewBase::ShowNewPaper(CswMemery.get(), TIntSet());
    if (!FTestObj)
        return;
    // The review opener names the attempt through a property when it has no field to set.
    if (TestID.isEmpty())
        TestID = property("TestID").toString();
    FTestObj->testInfo.TestID = TestID;
    FTestObj->ReviewTest();
    // The answer controls stay clickable here.
    InsertNewResults(paperXmlPath());
    CaretToStart(*rvePreview);
}
