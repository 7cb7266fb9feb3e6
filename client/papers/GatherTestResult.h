#pragma once

// The summary of a saved basic test: its title, time, points and score, the first ten
// question rows, and the remedy paper of a failed test when the student has one.

#include "client/papers/PreviewBaseFrm.h"

#include <QDialog>
#include <QPointer>

#include <memory>

class ClickLabel;
class ListDataSet;
class QLabel;
class QTableWidget;
class TfraGatherTestDataList;

class TfrmGatherTestResult : public QDialog {
    Q_OBJECT
public:
    explicit TfrmGatherTestResult(const QString &Tid, QWidget *owner = nullptr);
    ~TfrmGatherTestResult() override;

    bool HasDzxyPaper(const QString &Tid);
    void OpenDzxyPaper(const QString &Tid);
    static bool LoadWrongQuestions(const QString &Tid, TDuiZhengXiaYao &out);

    void lblCloseClick();
    void lblDzxyClick();

    // What tests look at.
    QLabel *titleLabel() const { return lblTitle; }
    QTableWidget *grid() const { return DBGridEh1; }
    TfraGatherTestDataList *dataFrame() const { return FFraData; }
    ClickLabel *closeLabel() const { return lblClose; }
    ClickLabel *dzxyLabel() const { return lblDzxy; }
    TFrmPreviewBase *remedyWindow() const { return curTestForm; }

private:
    void FormCreate();
    void CreateDataFrame();
    void LoadResult();

    QString FTestId;
    QLabel *Image3 = nullptr;
    QLabel *lblTitle = nullptr;
    QTableWidget *DBGridEh1 = nullptr;
    QWidget *pnlClient = nullptr;
    ClickLabel *lblClose = nullptr;
    ClickLabel *lblDzxy = nullptr;
    std::unique_ptr<ListDataSet> qryList;
    TfraGatherTestDataList *FFraData = nullptr;
    // The remedy paper row found by HasDzxyPaper.
    QVariantMap m_dzxy;
    QPointer<TFrmPreviewBase> curTestForm;
};

// Makes the paper window show this summary after a saved basic test.
void InstallGatherTestResult();
