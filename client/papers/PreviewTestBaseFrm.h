#pragma once

// The common ground of the four windows in which a student answers a test: the clock starts
// when the paper is shown, a commit follows the kind's rules, and a committed attempt adds
// its wrong questions to the weekly collection.

#include "client/papermodel/CommitRules.h"
#include "client/papers/PreviewBaseFrm.h"

class TFrmPreviewTestBase : public TFrmPreviewBase {
    Q_OBJECT
public:
    TFrmPreviewTestBase(QWidget *owner, PaperFeatures features) : TFrmPreviewBase(owner, features) { }

    void ShowNewPaper(QByteArray *stream, const TIntSet &errorSet) override;
    bool CommitOldPaper() override;
    bool CommitNewPaper() override;

    // Adds the committed attempt's wrong questions to this week's collection.
    virtual void BuildWeekErrorRecord(TFrmPreviewBase *ParentForm);

protected:
    // The shared steps of the four kinds; the kinds differ only in what they pass.
    void ShowOldTestPaper(const TIntSet &standardSet, bool fillTranscriptPoints);
    void ShowNewTestPaper(QByteArray *stream, const TIntSet &errorSet);
    bool CommitOldTest(TTestKind kind);
    bool CommitNewTest(TTestKind kind);
    // What a kind adds to the page after the result boxes of a commit.
    virtual void AfterOldResults() { }
    virtual void AfterNewResults() { }
    // The comprehensive test's split view closes on commit.
    virtual void AfterCommit() { }
};
