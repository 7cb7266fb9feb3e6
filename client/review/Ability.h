#pragma once

#include "client/review/CustomDrawPic.h"
#include "client/review/RecordForm.h"

class TfraSubject;

// The ability analysis: the student's correct rate per ability of one subject, drawn as a
// gauge, two gauges, three bars or a bar row over the matching outline.
class TfrmAbility : public RecordForm {
    Q_OBJECT
public:
    explicit TfrmAbility(QWidget *owner = nullptr);

    void LoadSubjectFrame();
    void OnSelectSubject(QObject *sender);
    int GetFirstSubject();
    void LoadAbilityData();
    void DrawAbility(const TArrayAbility &abilities);
    void ResetChartImage();

    // The chart input of a student's subject: one element per ability index 0 to 4 that has
    // a rate, in index order.
    static TArrayAbility abilityData(const QString &userId, int subject);

    TfraSubject *FFraSub = nullptr;
    QLabel *Image2; // the chart surface
    QImage chartImage;
    QVector<DrawStep> lastSteps; // what the last drawing did

protected:
    void FormShow() override;
};
