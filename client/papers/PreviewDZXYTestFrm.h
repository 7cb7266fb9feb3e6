#pragma once

// A remedy paper (column 7): the questions a failed basic test got wrong. It must be
// finished to be committed and tells its opener when it was.

#include "client/papers/PreviewTestBaseFrm.h"

class TFrmPreviewDZXYTest : public TFrmPreviewTestBase {
    Q_OBJECT
public:
    explicit TFrmPreviewDZXYTest(QWidget *owner = nullptr);

    void ShowOldPaper(QByteArray *stream, const TIntSet &errorSet) override;
    bool CommitOldPaper() override;
    void ShowNewPaper(QByteArray *stream, const TIntSet &errorSet) override;
    bool CommitNewPaper() override;

protected:
    void AfterOldResults() override;
    void AfterNewResults() override;
};
