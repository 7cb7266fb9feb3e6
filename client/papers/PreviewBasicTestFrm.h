#pragma once

// A basic test (column 2): it must be finished to be committed, and shows its score as big
// digits at the top of the page.

#include "client/papers/PreviewTestBaseFrm.h"

class TFrmPreviewBasicTest : public TFrmPreviewTestBase {
    Q_OBJECT
public:
    explicit TFrmPreviewBasicTest(QWidget *owner = nullptr);

    void ShowOldPaper(QByteArray *stream, const TIntSet &errorSet) override;
    bool CommitOldPaper() override;
    void ShowNewPaper(QByteArray *stream, const TIntSet &errorSet) override;
    bool CommitNewPaper() override;

protected:
    void AfterOldResults() override;
    void AfterNewResults() override;
};
