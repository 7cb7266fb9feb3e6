#pragma once

// Shows a weekly wrong-question file with the answers stored in it.

#include "client/papers/PreviewBaseFrm.h"

class TFrmPreviewWeekError : public TFrmPreviewBase {
    Q_OBJECT
public:
    using TFrmPreviewBase::TFrmPreviewBase;

    QString WeekErrorFileName; // full path of the weekly file

    void ShowOldResult(int n) override;
    void ShowErrorListFile(const QString &fileName) override;
    void ShowCswFile() override;

private:
    void SwitchFeatures();
    static void FlagEvent(QObject *) { }
};
