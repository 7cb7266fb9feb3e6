#pragma once

#include "client/widgets/DataList.h"
#include "platform/win/Messages.h"

#include <QDialog>

class ClickLabel;
class QLabel;

// The record lists' columns as given, every one in the middle of its cell but the title,
// which reads from the left.
QVector<ListColumn> recordListColumns(QVector<ListColumn> columns);

// The grid frame of the record lists: its title row light green (10944478 in the forms'
// colour numbering, look::tcolor).
class TfraRecordDataList : public TfraDataList {
public:
    TfraRecordDataList(QWidget *owner, ListDataSet *qry, int RecNum, DblClickHandler OnDblClick);
};

// The shared frame of the record and question forms: a borderless, centred window with the
// title band, the close square, a filter panel and a client panel for the list.
class RecordForm : public QDialog {
    Q_OBJECT
public:
    RecordForm(QWidget *owner, const QString &caption, const QString &title, int clientHeight, int top2Height);
    ~RecordForm() override;

    void imgCloseClick() { close(); }
    win::Handle handle() const { return m_handle; }
    // Closing closes the paper windows opened from here first, through their own close.
    void done(int r) override;

    QWidget *pnlTop1;
    QLabel *Label3; // the title band
    QLabel *Image1; // the form's icon
    QLabel *Label4; // the close square
    ClickLabel *imgClose;
    QWidget *pnlTop2;
    QWidget *pnlClient;

protected:
    void showEvent(QShowEvent *event) override;
    // Runs once, when the form first shows.
    virtual void FormShow() { }

private:
    win::Handle m_handle = 0;
    bool m_shown = false;
};
