/*
 * The to-do form. It puts two date pickers and a search label in the title band, above a grid of
 * counts. FormShow sets both dates to today and queries. The search label copies the picked dates
 * into FBeginDate and FEndDate and queries again. QueryUnComplete counts items from the begin
 * day's midnight up to the midnight after the end day, then refills the grid. The grid shows one
 * heading row and six count rows, each tagged with a target number, or a single "nothing" row. A
 * double click passes the row's target to targetFactory and runs the returned dialog modally.
 */
#include "client/review/UncompleteTask.h"

#include "client/widgets/ClickLabel.h"
#include "client/widgets/DatePick.h"
#include "client/widgets/FormLook.h"
#include "client/widgets/Paging.h"
#include "platform/base/Clock.h"
#include "platform/win/ExceptionHook.h"
#include "platform/win/MessageBox.h"

#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QTableView>

namespace {

QString dayText(const QDate &d)
{
    // Month and day are written without leading zeros.
    return QStringLiteral("%1年%2月%3日").arg(d.year()).arg(d.month()).arg(d.day());
}

QPixmap searchPicture()
{
    // The magnifier is drawn on the close square's colour, so the search button matches it.
    QPixmap pm(36, 31);
    pm.fill(look::tcolor(look::kCloseColour));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 3));
    p.drawEllipse(QRectF(9, 5, 14, 14));
    p.drawLine(21, 17, 28, 25);
    return pm;
}

// The form's type can be too wide for a whole date in the pickers' widths: both take the
// largest size of it in which each shows its date whole.
void fitDates(std::initializer_list<QDateEdit *> pickers)
{
    constexpr int kSmallestPx = 10;
    // The first picker's font is the starting point, and each pass applies the same font to every
    // picker.
    QFont f = (*pickers.begin())->font();
    for (;;) {
        bool fits = true;
        for (QDateEdit *d : pickers) {
            d->setFont(f);
            fits = fits && d->minimumSizeHint().width() <= d->width();
        }
        // The loop stops at 10 pixels even if a date still does not fit.
        if (fits || f.pixelSize() <= kSmallestPx)
            return;
        // The font shrinks one pixel per pass until every picker's minimum width fits inside its
        // set width.
        f.setPixelSize(f.pixelSize() - 1);
    }
}

} // namespace

TfraMyNoticeDataList::TfraMyNoticeDataList(QWidget *owner, int RecNum, DblClickHandler OnDblClick)
    : TfraDataList(owner, nullptr, RecNum, std::move(OnDblClick))
{
    DBGrid1->horizontalHeader()->hide();
    // No page buttons; the bar keeps the form's ground.
    if (FFraPage)
        FFraPage->hide();
    pnlPage->setPalette(QPalette(look::tcolor(look::kFormColour)));
    // Col1 is the label and Col2 the count. Col3 holds the target number in a hidden, zero-width
    // column that currentTarget reads.
    cds->setFields({QStringLiteral("Col1"), QStringLiteral("Col2"), QStringLiteral("Col3")});
    ListColumn count {QStringLiteral("Col2"), QString(), 300};
    count.centred = true;
    cds->setColumns({{QStringLiteral("Col1"), QString(), 300}, count, {QStringLiteral("Col3"), QString(), 0, false}});
    DBGrid1->setColumnHidden(2, true);
    QFont f(QStringLiteral("黑体"));
    f.setPixelSize(13);
    DBGrid1->setFont(f);
}

void TfraMyNoticeDataList::InitData()
{
    // Updates are held off while the rows are replaced, so the grid repaints once.
    setUpdatesEnabled(false);
    QVector<QVector<QVariant>> rows;
    if (counts) {
        const TCountStru &c = *counts;
        // FEndDate is treated as an exclusive end, so one day is taken off and the last day shown
        // is the last day counted.
        const QDate end = c.FEndDate.date().addDays(-1);
        // The third value of each count row is the target passed to targetFactory. The heading row
        // and the empty row carry kNothing, so a double click on them does nothing.
        rows = {
            {QStringLiteral("待办起止日期：") + dayText(c.FBeginDate.date()) + QStringLiteral(" —————— ")
                    + dayText(end),
                QVariant(), kNothing},
            {QStringLiteral("    共接收同步学习课件"), c.FKejianNum, 0},
            {QStringLiteral("    共接收课下作业"), c.FHomeworkNum, 2},
            {QStringLiteral("    共接收课下试卷"), c.FPaperNum, 1},
            {QStringLiteral("    共接收推荐阅读资料"), c.FRecommandReadNum, 4},
            {QStringLiteral("    共接收班级公告"), c.FClassNoticeNum, 5},
            {QStringLiteral("    教师回复的问题"), c.FTeacherReplyNum, 3},
        };
    } else {
        rows = {{QStringLiteral("      没有待办事项！"), QVariant(), kNothing}};
    }
    cds->setRows(rows);
    setUpdatesEnabled(true);
    // Selecting the first row gives currentTarget a current index right after a fill.
    if (cds->rowCount() > 0)
        DBGrid1->selectRow(0);
    emit pageLoaded();
}

int TfraMyNoticeDataList::currentTarget() const
{
    const QModelIndex cur = DBGrid1->currentIndex();
    if (!cur.isValid())
        return kNothing;
    const QVariant v = cds->value(cur.row(), QStringLiteral("Col3"));
    // A cell with no value also reads as kNothing.
    return v.isValid() ? v.toInt() : kNothing;
}

// ---------------------------------------------------------------------------------------

TfrmUncompleteTask::TfrmUncompleteTask(QWidget *owner)
    : RecordForm(owner, QStringLiteral("学习记录"), QStringLiteral("        待办事项"), 600, 0)
{
    // With no filter band, the client panel's computed place (12, 76, 514 high) is replaced by
    // fixed geometry.
    Label3->setGeometry(15, 11, 816, 50);
    pnlClient->setGeometry(11, 75, 876, 505);
    dtpBegin = new QDateEdit(pnlTop1);
    dtpBegin->setGeometry(479, 19, 112, 31);
    dtpEnd = new QDateEdit(pnlTop1);
    dtpEnd->setGeometry(619, 19, 104, 31);
    for (QDateEdit *d : {dtpBegin, dtpEnd}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        // raise keeps the pickers above the title band label, which spans their area.
        d->raise();
        // The range is checked as soon as a date is given, before any search can use it.
        look::checkEachPickedDate(d, [this] { win::guardEvent(this, [this] { dtpBeginChange(); }); });
    }
    // Fitting comes after the display format is set, because the format decides the width each
    // date needs.
    fitDates({dtpBegin, dtpEnd});
    auto *dash = new QLabel(QStringLiteral("——"), pnlTop1);
    dash->setGeometry(593, 19, 26, 31);
    look::setTextColour(dash, Qt::white);
    auto *search = new ClickLabel(QString(), pnlTop1);
    search->setGeometry(730, 18, 36, 31);
    search->setPixmap(searchPicture());
    search->setCursor(Qt::PointingHandCursor);
    SpeedButton1 = search;
    connect(search, &ClickLabel::clicked, this, [this] { win::guardEvent(this, [this] { imgSearchClick(); }); });
}

TfrmUncompleteTask::~TfrmUncompleteTask()
{
    // The pickers outlive this part of the form and may still report while they go.
    dtpBegin->disconnect();
    dtpEnd->disconnect();
}

TfrmUncompleteTask::TargetFactory &TfrmUncompleteTask::targetFactory()
{
    // One factory for the whole process, empty by default. Until it is set, a double click opens
    // nothing.
    static TargetFactory factory;
    return factory;
}

void TfrmUncompleteTask::FormShow()
{
    LoadDataFrame();
    const QDate today = base::now().date();
    m_settingDates = true; // one at a time, the two would pass through a reversed range
    dtpBegin->setDate(today);
    dtpEnd->setDate(today);
    m_settingDates = false;
    // Setting the pickers does not change the search dates; only this line and the search click
    // do.
    FBeginDate = today;
    FEndDate = today;
    QueryUnComplete();
}

void TfrmUncompleteTask::LoadDataFrame()
{
    delete FFraData;
    FFraData = new TfraMyNoticeDataList(pnlClient, 15, [this](QObject *s) { OnDblData(s); });
    pnlClient->layout()->addWidget(FFraData);
    FFraData->show();
}

void TfrmUncompleteTask::imgSearchClick()
{
    FBeginDate = dtpBegin->date();
    FEndDate = dtpEnd->date();
    QueryUnComplete();
}

void TfrmUncompleteTask::dtpBeginChange()
{
    // Example: with the end picked before the begin, the message is shown and the begin is moved
    // to the end date. m_settingDates keeps that setDate from running the check again.
    if (m_settingDates || dtpEnd->date() >= dtpBegin->date())
        return;
    win::appMessageBox(QStringLiteral("【起始日期】要小于【终止日期】"));
    m_settingDates = true;
    dtpBegin->setDate(dtpEnd->date());
    m_settingDates = false;
}

void TfrmUncompleteTask::QueryUnComplete()
{
    // Cleared first, so a failed or empty count shows the single no-to-do row.
    FFraData->counts.reset();
    try {
        // With begin and end both on the same day, the range runs from that midnight to the next,
        // one whole day.
        TUnCompleteStatistics stats(QDateTime(FBeginDate, QTime(0, 0)), QDateTime(FEndDate.addDays(1), QTime(0, 0)));
        if (!stats.DoTask(STUnknown))
            win::appMessageBox(stats.lastError());
        else if (stats.FUnCompleteNum >= 1)
            FFraData->counts = stats.FCs;
    } catch (const std::exception &e) {
        // The exception's text is shown, and the grid is still refilled below.
        win::appMessageBox(QString::fromLocal8Bit(e.what()));
    }
    FFraData->InitData();
}

void TfrmUncompleteTask::OnDblData(QObject *)
{
    const int target = FFraData->currentTarget();
    if (target == TfraMyNoticeDataList::kNothing)
        return;
    const auto &create = targetFactory();
    // Without a factory, or when it returns no dialog, nothing opens. The dialog runs modally and
    // is destroyed when the pointer goes out of scope.
    std::unique_ptr<QDialog> form = create ? create(target, this) : nullptr;
    if (form)
        form->exec();
}
