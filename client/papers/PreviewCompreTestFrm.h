#pragma once

// A comprehensive test (column 5): a transcript at the top of the page, an unfinished
// first-format paper may be committed after a question, and the page can be split so that
// a second view of it stays open above the one being answered.

#include "client/papers/PreviewTestBaseFrm.h"

class QSplitter;

class TFrmPreviewCompreTest : public TFrmPreviewTestBase {
    Q_OBJECT
public:
    explicit TFrmPreviewCompreTest(QWidget *owner = nullptr);

    void ShowOldPaper(QByteArray *stream, const TIntSet &errorSet) override;
    bool CommitOldPaper() override;
    void ShowNewPaper(QByteArray *stream, const TIntSet &errorSet) override;
    bool CommitNewPaper() override;

    // Opens the split view or closes it again.
    void lblDivClick();
    bool splitShown() const;
    rv::RichView *secondPage() const { return rvePreview2; }
    ClickLabel *divLabel() const { return lblDiv; }

protected:
    void AfterOldResults() override;
    void AfterNewResults() override;
    void AfterCommit() override;

private:
    void closeSplitView();

    rv::RichView *rvePreview2 = nullptr;
    QSplitter *Splitter1 = nullptr;
    ClickLabel *lblDiv = nullptr;
};
