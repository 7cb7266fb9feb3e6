#pragma once

#include "client/review/RecordForm.h"
#include "client/sync/UnCompleteStatistics.h"
#include "client/widgets/DataList.h"

#include <QDate>

#include <functional>
#include <memory>
#include <optional>

class QDateEdit;

// The to-do summary grid: a header row and one row per kind with its count, no paging.
// Col3 of a row says what a double click opens.
class TfraMyNoticeDataList : public TfraDataList {
    Q_OBJECT
public:
    TfraMyNoticeDataList(QWidget *owner, int RecNum, DblClickHandler OnDblClick);

    void InitPaging() override { }
    void InitClientFields() override { }
    // Builds the rows from the counts (none: the empty summary).
    void InitData() override;

    std::optional<TCountStru> counts;
    // Col3 of the current row; 7 when there is none.
    int currentTarget() const;

    static constexpr int kNothing = 7;
};

// The to-do summary: how many items of a range of days are unopened, kind by kind, and how
// many teacher replies are unread; a double click opens the list of a kind.
class TfrmUncompleteTask : public RecordForm {
    Q_OBJECT
public:
    explicit TfrmUncompleteTask(QWidget *owner = nullptr);
    ~TfrmUncompleteTask() override;

    void LoadDataFrame();
    void QueryUnComplete();
    void imgSearchClick();
    void dtpBeginChange();
    void OnDblData(QObject *sender);

    // The form a row target opens (0 courseware, 1 papers, 2 homework, 3 questions, 4
    // reading, 5 class notices); nullptr for others. Tests swap it.
    using TargetFactory = std::function<std::unique_ptr<QDialog>(int target, QWidget *owner)>;
    static TargetFactory &targetFactory();

    TfraMyNoticeDataList *FFraData = nullptr;
    QDate FBeginDate;
    QDate FEndDate;
    QDateEdit *dtpBegin;
    QDateEdit *dtpEnd;
    QWidget *SpeedButton1;

protected:
    void FormShow() override;

private:
    bool m_settingDates = false;
};
