#pragma once

#include "client/review/RecordForm.h"
#include "client/widgets/DataList.h"
#include "client/widgets/ListDataSet.h"

#include <QPointer>

class TfraSubject;

// The grid of the wrong-question book.
class TfraErrorRecordDatalist : public TfraRecordDataList {
    Q_OBJECT
public:
    using TfraRecordDataList::TfraRecordDataList;

protected:
    QVector<ListColumn> columnList() const override;
};

// The wrong-question book: one row per wrongly answered question of the stored tests,
// newest test first; a row opens that question alone in a review paper window.
class TfrmErrorRecord : public RecordForm {
    Q_OBJECT
public:
    explicit TfrmErrorRecord(QWidget *owner = nullptr);
    ~TfrmErrorRecord() override;

    void LoadShowFrame();
    void QueryErrorRecords();
    void OnSelectSubject(QObject *sender);
    void OnDblClick(QObject *sender);
    QWidget *DisplayErrorQes();

    // The list statement for a student and a subject (0: all).
    static QString statement(const QString &userId, int subject);

    ListDataSet qryErrorRecord;
    QPointer<QWidget> curTestForm;
    TfraDataList *FFraData = nullptr;
    TfraSubject *FFraSub = nullptr;

protected:
    void FormShow() override;
};
