#pragma once

#include <QDateTime>
#include <QWidget>

#include <functional>

class ClickLabel;
class QDateEdit;
class QLabel;
class QLineEdit;
class QToolButton;

enum TSDataType { sdtToday, sdtYesterday, sdtThisWeek, sdtNone };

// What the search bar asks for.
struct TSearchCon {
    qint32 Subject = 0; // no frame sets it
    TSDataType sdt = sdtToday;
    QString KeyStr;
    QDateTime BeginDate;
    QDateTime EndDate; // the start of the day after the last day asked for
};

// The search bar of the material list: today's date, the presets, a date range and a title
// keyword, turned into a TSearchCon.
class TfraSearchCon : public QWidget {
    Q_OBJECT
public:
    explicit TfraSearchCon(QWidget *owner);

    void ShowSelf();
    const TSearchCon &SC() const { return FSCon; }

    void btnTodayClick();
    void btnYesterdayClick();
    void btnOneweekClick();
    void imgSearchClick();
    void edtSearchEnter();
    void edtSearchExit();
    void dtpBeginChange();

    static QString weekdayName(const QDate &d);
    static QString dateText(const QDate &d);
    static const QString &keyHint();

    std::function<void()> FOnSearch;

    QWidget *pnlLeft;
    QLabel *lblDate;
    QLabel *lblWeek;
    ClickLabel *btnToday;
    ClickLabel *btnYesterday;
    ClickLabel *btnOneWeek;
    QLineEdit *edtSearch;
    QDateEdit *dtpBegin;
    QDateEdit *dtpEnd;
    QToolButton *SpeedButton1;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ShowToday();
    void DoSearch();
    void ShowKeyHint();
    void choosePreset(ClickLabel *chosen);
    void setRange(const QDate &begin, const QDate &end);

    TSearchCon FSCon;
    bool m_settingDates = false;
};
