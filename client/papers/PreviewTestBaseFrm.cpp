/*
 * Shared steps of the answering windows. Each kind's Show calls ShowOldTestPaper or
 * ShowNewTestPaper, which show the paper and start the clock; each kind's Commit calls
 * CommitOldTest or CommitNewTest with its TTestKind. DecideCommit chooses between refusing, asking
 * and going. On go, the result boxes are inserted, the kind adds its extras through
 * AfterOldResults or AfterNewResults, the attempt is kept and the weekly record is built, then
 * AfterCommit runs. The base CommitOldPaper and CommitNewPaper return false, so a kind that does
 * not override them never commits.
 */
#include "client/papers/PreviewTestBaseFrm.h"

#include "client/data/Common.h"
#include "client/data/Global.h"
#include "client/papermodel/WeekErrorList.h"
#include "client/papermodel/WeekErrorList2.h"
#include "platform/richview/RichView.h"
#include "platform/win/MessageBox.h"

#include <QTimer>

namespace {

const QString StandardAnswerFailure = QStringLiteral("读取试卷标准答案失败，请重试");
const QString WeekRecordFailure = QStringLiteral("创建周错题记录文件失败");
const QString Hint = QStringLiteral("提示");

} // namespace

void TFrmPreviewTestBase::ShowNewPaper(QByteArray *stream, const TIntSet &errorSet)
{
    TFrmPreviewBase::ShowNewPaper(stream, errorSet);
}

bool TFrmPreviewTestBase::CommitOldPaper()
{
    return false;
}

bool TFrmPreviewTestBase::CommitNewPaper()
{
    return false;
}

void TFrmPreviewTestBase::ShowOldTestPaper(const TIntSet &standardSet, bool fillTranscriptPoints)
{
    TFrmPreviewBase::ShowOldPaper(CswMemery.get(), DuiZhengXiaYao.ErrorQesRec);
    FScores->WindowInfo.Item = TPaperItem::fromGlobals();
    // On failure neither the transcript points nor the clock are started.
    if (!FScores->GetStandardAnswer(XmlCswMemery, standardSet)) {
        ShowInfoBox(handle(), StandardAnswerFailure, Hint);
        return;
    }
    if (fillTranscriptPoints)
        FillTranscriptOld(*rvePreview, true);
    StartClock();
}

void TFrmPreviewTestBase::ShowNewTestPaper(QByteArray *stream, const TIntSet &errorSet)
{
    TFrmPreviewBase::ShowNewPaper(stream, errorSet);
    // Only kinds constructed with InsertTranscript get the point pass here.
    if (has(PaperFeature::InsertTranscript))
        FillTranscriptNew(*rvePreview, true);
    StartClock();
}

bool TFrmPreviewTestBase::CommitOldTest(TTestKind kind)
{
    // The page's answers are read into the scores before completeness is checked.
    SyncOldUserAnswers();
    QString firstId;
    // A paper counts as complete only when every question is answered and FAllowCommit is set;
    // firstId, filled by CheckAllAnswered, is where the caret goes on the way back when the
    // decision asks for it.
    const bool complete = CheckAllAnswered(firstId) && FAllowCommit;
    const TCommitDecision d = DecideCommit(kind, ctFirst, complete);
    const bool named = !firstId.isEmpty();
    // Every way back to the paper restarts timeKaoShi; the question is selected only when firstId
    // is non-empty.
    auto backToPaper = [&] {
        timeKaoShi->start();
        if (d.jumpToQuestion && named)
            SelectQuestion(*rvePreview, firstId.toInt());
    };
    if (d.step == TCommitStep::Refuse) {
        ShowInfoBox(handle(), d.text, Hint);
        backToPaper();
        return false;
    }
    if (d.step == TCommitStep::Ask) {
        win::MessageBoxRequest ask;
        ask.text = d.text;
        ask.caption = Hint;
        ask.icon = win::MbIcon::Question;
        ask.buttons = win::MbButtons::YesNo;
        // Any answer but Yes returns to the paper, like a refusal.
        if (win::messageBox(ask) != win::IdYes) {
            backToPaper();
            return false;
        }
    }
    // Scores are calculated before the result boxes that show them.
    FScores->CalculateScores();
    InsertOldResults(paperXmlPath());
    AfterOldResults();
    // On disk before anything that may wait or ask.
    const bool kept = keepAttempt();
    // The weekly record may show a box or hold its list in m_weekLeft; tellDiskRefused runs after
    // it with the outcome of keeping the attempt.
    BuildWeekErrorRecord(this);
    tellDiskRefused(kept);
    AfterCommit();
    return true;
}

bool TFrmPreviewTestBase::CommitNewTest(TTestKind kind)
{
    // Without an attempt object nothing is read, and complete is false.
    if (FTestObj)
        answers().controls().Read(*FTestObj);
    const bool complete = FTestObj && FTestObj->CompleteTest();
    const TCommitDecision d = DecideCommit(kind, ctSecond, complete);
    // Any step other than Go, Ask included, shows the decision's text and returns to the paper
    // with the clock restarted.
    if (d.step != TCommitStep::Go) {
        ShowInfoBox(handle(), d.text, Hint);
        timeKaoShi->start();
        return false;
    }
    InsertNewResults(paperXmlPath());
    CaretToStart(*rvePreview);
    AfterNewResults();
    const bool kept = keepAttempt();
    BuildWeekErrorRecord(this);
    tellDiskRefused(kept);
    AfterCommit();
    return true;
}

void TFrmPreviewTestBase::BuildWeekErrorRecord(TFrmPreviewBase *ParentForm)
{
    bool built = false;
    // This window's own subject: another window may have opened a paper since.
    const int subject = m_item.subject;
    TWeekOwner owner;
    owner.userId = g_CurUserId.get();
    if (ParentForm) {
        owner.publishDate = ParentForm->FPublishDate;
        owner.window = ParentForm->handle();
    }
    // The first format links the owner to the scores' joined rows and the second to the attempt
    // object's; with neither, attempt stays unset.
    if (ct == ctFirst)
        owner.attempt = &FScores->JoinedRows;
    else if (FTestObj)
        owner.attempt = &FTestObj->JoinedRows;
    std::unique_ptr<TWeekErrorList> list;
    try {
        // Its row may wait for another program's lock.
        const TWaitCursor wait;
        // The list kind follows the format. For ctSecond without FTestObj no list is made and
        // built stays false, which ends in the failure box.
        if (ct == ctFirst) {
            list = std::make_unique<TWeekErrorList>(subject, owner, FScores->FErrorSet);
            built = list->BuildWeekErrorFile(paperXmlPath(), XmlCswMemery, FScores->UserAnswer, FScores->StdAnswer);
        } else if (FTestObj) {
            auto second = std::make_unique<TWeekErrorList2>(subject, owner, FTestObj->ErrorSet);
            built = second->BuildWeekErrorFile2(paperXmlPath(), XmlCswMemery, *FTestObj);
            list = std::move(second);
        }
    } catch (const std::exception &e) {
        // The commit stands; the collection only misses this attempt.
        WriteLog(QStringLiteral("error.log"), QStringLiteral("BuildWeekErrorRecord"), QString::fromUtf8(e.what()));
        // Dropping a half-made list sends the exception case to the failure box rather than to
        // m_weekLeft.
        list.reset();
    }
    if (built)
        return;
    // The disk refused a file: the former files stay whole, and the next keep or the close
    // writes these; the student hears of it with the attempt.
    if (list) {
        // The unwritten list is held in m_weekLeft and no box is shown here.
        m_weekLeft = std::move(list);
        return;
    }
    // Reached only when no list exists: after an exception, or in the second format without an
    // attempt object.
    ShowInfoBox(handle(), WeekRecordFailure, Hint);
}
