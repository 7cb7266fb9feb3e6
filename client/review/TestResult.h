#pragma once

#include "client/review/RecordForm.h"
#include "client/widgets/DataList.h"
#include "client/widgets/ListDataSet.h"

#include <QPointer>

class TfraSubject;

// The grid of the test records.
class TfraTestResultDataList : public TfraRecordDataList {
    Q_OBJECT
public:
    using TfraRecordDataList::TfraRecordDataList;

protected:
    QVector<ListColumn> columnList() const override;
};

// The test records: every stored result of the student, newest first, narrowed by subject;
// a row opens in a review paper window.
class TfrmTestResult : public RecordForm {
    Q_OBJECT
public:
    explicit TfrmTestResult(QWidget *owner = nullptr);
    ~TfrmTestResult() override;

    void LoadShowFrame();
    void QueryTestResults();
    void OnSelectSubject(QObject *sender);
    void OnDblClick(QObject *sender);
    // Opens the current row; the window, or nullptr when nothing opened.
    QWidget *DisplayCsw();

    // The list statement for a student and a subject (0: all).
    static QString statement(const QString &userId, int subject);

    ListDataSet adoTestResult;
    QPointer<QWidget> curTestForm;
    TfraDataList *FFraData = nullptr;
    TfraSubject *FFraSub = nullptr;

protected:
    void FormShow() override;
};
