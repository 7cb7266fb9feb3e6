#pragma once

// The review of a stored attempt: the paper with the student's answers, the result boxes
// and the stored scores; nothing can be answered or committed.

#include "client/papers/PreviewBaseFrm.h"

class TFrmPreviewHistoryRecord : public TFrmPreviewBase {
    Q_OBJECT
public:
    using TFrmPreviewBase::TFrmPreviewBase;

    QString TestID; // TestResult.PKID of the attempt

    void ShowOldResult(int n) override;
    void ShowOldPaper(QByteArray *stream, const TIntSet &errorSet) override;
    void ShowNewPaper(QByteArray *stream, const TIntSet &errorSet) override;

protected:
    // The features of the reviewed column; other columns switch nothing on.
    void SwitchFeaturesForColumn();
};
