#pragma once

// An ability test (column 3): an unfinished first-format paper may be committed after a
// question; the second format shows the transcript after the commit.

#include "client/papers/PreviewTestBaseFrm.h"

class TFrmPreviewAbilityTest : public TFrmPreviewTestBase {
    Q_OBJECT
public:
    explicit TFrmPreviewAbilityTest(QWidget *owner = nullptr);

    void ShowOldPaper(QByteArray *stream, const TIntSet &errorSet) override;
    bool CommitOldPaper() override;
    void ShowNewPaper(QByteArray *stream, const TIntSet &errorSet) override;
    bool CommitNewPaper() override;

protected:
    void AfterNewResults() override;
};
