#pragma once

// Shows a weekly wrong-question file with the answers stored in it.

#include "client/papers/PreviewBaseFrm.h"

class TFrmPreviewWeekError : public TFrmPreviewBase {
    Q_OBJECT
public:
    explicit TFrmPreviewWeekError(QWidget *owner = nullptr);

    QString WeekErrorFileName; // full path of the weekly file

    void ShowOldResult(int n) override;
    void ShowErrorListFile(const QString &fileName) override;
    void ShowCswFile() override;

    // The first-format weekly file as a page: each exercise with where it came from, its
    // attribute line and its answer controls, then its result box. False, with the page
    // left empty, when the file cannot be read or shown.
    bool RenderWeekErrorXml(const QString &fileName);

private:
    void renderExercise(const pugi::xml_node &entry);
};
