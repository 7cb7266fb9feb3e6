#pragma once

#include "client/browse/SearchCon.h"
#include "client/data/Global.h"
#include "client/widgets/ListDataSet.h"
#include "platform/win/Messages.h"

#include <QDate>
#include <QDialog>
#include <QPointer>

#include <memory>

class TfraDataList;
class TfraHomeworkHead;
class TfraSearchCon;
class TfraSubjectList;
class TfrmBackground;

// The full-screen list of the student's downloaded courseware, papers or homework, with the
// search bar, the subject column and a paged grid. A double click opens the item.
class TfrmMyKejian : public QDialog {
    Q_OBJECT
public:
    explicit TfrmMyKejian(TSynType Att);
    ~TfrmMyKejian() override;

    void FormShow();
    void LoadFrames();
    void GetSearchCon();
    void QueryKejian() { query(STKejian); }
    void QueryPaper() { query(STPaper); }
    void QueryHomework() { query(STHomework); }
    void RefreshList();

    void DoReturn();
    void DoMyKejian() { switchKind(STKejian); }
    void DoMyPaper() { switchKind(STPaper); }
    void DoMyHomework() { switchKind(STHomework); }
    void DoSearch() { RefreshList(); }
    void DoSelectSubject(QObject *sender);

    void OnDblClickKejianData(QObject *sender);
    void OnDblClickPaperData(QObject *sender);
    void OnDblHomeworkClick(QObject *sender);
    void OnDblHomeworkExciseClick(QObject *sender);
    // True when a paper window opened.
    bool OpenCurrentFile();
    bool OpenHomeworkExercise(const QString &FileName);
    void OnRefreshShow();

    QString CStatusGetText(const QVariant &value) const;

    // The condition of the count and list statements: kind, user, date window, keyword.
    static QString BuildCondition(TSynType kind, const TSearchCon &sc, const QString &userId, const QDate &today);
    // A keyword as a LIKE pattern that matches its own text only: quotes doubled, the
    // wildcards and the escape character escaped.
    static QString likeContains(const QString &keyword);

    win::Handle handle() const { return m_handle; }
    TSynType FTaskType;
    TSearchCon Fsc;
    TfraHomeworkHead *FFraTop = nullptr;
    TfraSearchCon *FFraSearch = nullptr;
    TfraSubjectList *FFraSub = nullptr;
    TfraDataList *FFraData = nullptr;
    QPointer<QWidget> curTestForm;
    TfrmBackground *frmBackground = nullptr;
    ListDataSet qryData;

    QWidget *pnlTop;
    QWidget *pnlSearchCon;
    QWidget *pnlLeft;
    QWidget *pnlClient;

    // Closing closes the paper windows opened from here first, through their own close; one
    // the student keeps open keeps the list open.
    void done(int r) override;

protected:
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *e) override;

private:
    void query(TSynType kind);
    void switchKind(TSynType kind);
    void markOpened(TSynType kind);
    bool openPackage(const QString &localFileName, int columnType, const QVariant &downDate, const QString &fileId);
    TfrmBackground *ensureBackground();

    win::Handle m_handle = 0;
    bool m_shown = false;
};
