#pragma once

// The review of one wrong question of a stored attempt (the wrong-question book).

#include "client/papers/PreviewBaseFrm.h"

class TFrmPreviewErrorTest : public TFrmPreviewBase {
    Q_OBJECT
public:
    explicit TFrmPreviewErrorTest(QWidget *owner = nullptr);

    QString TestID; // TestResult.PKID of the attempt

    void ShowOldResult(int n) override;
    void ShowOldPaper(QByteArray *stream, const TIntSet &errorSet) override;
    void ShowNewPaper(QByteArray *stream, const TIntSet &errorSet) override;

private:
};
