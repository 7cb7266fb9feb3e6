/*
 * Builds the search bar in one row and turns its controls into a TSearchCon when a search runs.
 * Each preset and the search button sets the date kind, then calls DoSearch, which copies the
 * keyword box and both pickers into FSCon and calls FOnSearch. Each one then puts the grey hint
 * back in the box. Focus events, caught by the event filter, swap the hint in and out. A guard
 * flag keeps the date check quiet while the code itself sets dates.
 */
#include "client/browse/SearchCon.h"

#include "client/widgets/ClickLabel.h"
#include "client/widgets/DatePick.h"
#include "client/widgets/FormLook.h"
#include "platform/base/Clock.h"
#include "platform/win/ExceptionHook.h"
#include "platform/win/MessageBox.h"

#include <QDateEdit>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace {
constexpr quint32 kPresetColour = 370027;
} // namespace

TfraSearchCon::TfraSearchCon(QWidget *owner) : QWidget(owner)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 8, 0);
    row->setSpacing(6);

    pnlLeft = new QWidget(this);
    pnlLeft->setFixedWidth(183);
    auto *left = new QHBoxLayout(pnlLeft);
    left->setContentsMargins(10, 0, 4, 0);
    lblDate = new QLabel(pnlLeft);
    lblWeek = new QLabel(pnlLeft);
    for (QLabel *l : {lblDate, lblWeek})
        l->setFont(look::font(QStringLiteral("黑体"), 14));
    left->addWidget(lblDate);
    left->addWidget(lblWeek);
    left->addStretch();
    row->addWidget(pnlLeft);

    // A preset's fill colour is set here but shows only while choosePreset turns on its
    // background.
    auto preset = [this, row](const QString &text) {
        auto *l = new ClickLabel(text, this);
        l->setFixedSize(53, 42);
        l->setAlignment(Qt::AlignCenter);
        l->setFont(look::font(QStringLiteral("黑体"), 15));
        l->setCursor(Qt::PointingHandCursor);
        QPalette pal = l->palette();
        pal.setColor(QPalette::Window, look::tcolor(kPresetColour));
        l->setPalette(pal);
        row->addWidget(l);
        return l;
    };
    btnToday = preset(QStringLiteral("今天"));
    btnYesterday = preset(QStringLiteral("昨天"));
    btnOneWeek = preset(QStringLiteral("一周"));
    row->addSpacing(20);

    auto *searchLabel = new QLabel(QStringLiteral("搜索："), this);
    searchLabel->setFont(look::font(QStringLiteral("黑体"), 14));
    row->addWidget(searchLabel);
    edtSearch = new QLineEdit(this);
    edtSearch->setFixedWidth(260);
    edtSearch->setMaxLength(100);
    // Focus events of the box reach eventFilter, which swaps the hint out and back in.
    edtSearch->installEventFilter(this);
    row->addWidget(edtSearch);
    row->addSpacing(10);

    auto picker = [this, row] {
        auto *d = new QDateEdit(this);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        d->setCalendarPopup(true);
        row->addWidget(d);
        // Both pickers run dtpBeginChange on each picked date. Lowering the end below the begin
        // therefore also resets the begin to the end.
        look::checkEachPickedDate(d, [this] { win::guardEvent(this, [this] { dtpBeginChange(); }); });
        return d;
    };
    dtpBegin = picker();
    row->addWidget(new QLabel(QStringLiteral("——"), this));
    dtpEnd = picker();

    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setText(QStringLiteral("搜索"));
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setCursor(Qt::PointingHandCursor);
    SpeedButton1->setFont(look::font(QStringLiteral("黑体"), 14));
    row->addWidget(SpeedButton1);
    row->addStretch();

    connect(btnToday, &ClickLabel::clicked, this, [this] { win::guardEvent(this, [this] { btnTodayClick(); }); });
    connect(
        btnYesterday, &ClickLabel::clicked, this, [this] { win::guardEvent(this, [this] { btnYesterdayClick(); }); });
    connect(btnOneWeek, &ClickLabel::clicked, this, [this] { win::guardEvent(this, [this] { btnOneweekClick(); }); });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { win::guardEvent(this, [this] { imgSearchClick(); }); });

    const QDate today = base::now().date();
    setRange(today, today);
    // The range starts at today with no preset marked, even though FSCon.sdt starts as sdtToday.
    // FSCon keeps its defaults until the first search.
    choosePreset(nullptr);
    ShowKeyHint();
}

const QString &TfraSearchCon::keyHint()
{
    static const QString hint = QStringLiteral("请输入标题关键字信息");
    return hint;
}

QString TfraSearchCon::weekdayName(const QDate &d)
{
    static const char *const names[] = {"星期天", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"};
    // Sunday gives 7 % 7 = 0 and picks the first name; Monday gives 1 and picks the second.
    return QString::fromUtf8(names[d.dayOfWeek() % 7]); // Qt counts Monday 1 .. Sunday 7
}

QString TfraSearchCon::dateText(const QDate &d)
{
    return QStringLiteral("%1年%2月%3日").arg(d.year()).arg(d.month()).arg(d.day());
}

void TfraSearchCon::ShowSelf()
{
    ShowToday();
}

void TfraSearchCon::ShowToday()
{
    const QDate today = base::now().date();
    lblWeek->setText(weekdayName(today));
    lblDate->setText(dateText(today));
}

void TfraSearchCon::choosePreset(ClickLabel *chosen)
{
    for (ClickLabel *l : {btnToday, btnYesterday, btnOneWeek}) {
        // Only the chosen preset gets its fill and white text. Passing nullptr puts all three back
        // to the frame's text colour with no fill.
        const bool on = l == chosen;
        l->setAutoFillBackground(on);
        look::setTextColour(l, on ? QColor(Qt::white) : palette().color(QPalette::WindowText));
    }
}

void TfraSearchCon::setRange(const QDate &begin, const QDate &end)
{
    // The flag makes dtpBeginChange return at once for the date changes made here.
    m_settingDates = true;
    dtpBegin->setDate(begin);
    dtpEnd->setDate(end);
    m_settingDates = false;
}

void TfraSearchCon::btnTodayClick()
{
    choosePreset(btnToday);
    // Each preset empties the keyword before DoSearch, so a preset search never filters by title.
    edtSearch->clear();
    const QDate today = base::now().date();
    setRange(today, today);
    FSCon.sdt = sdtToday;
    DoSearch();
    ShowKeyHint();
}

void TfraSearchCon::btnYesterdayClick()
{
    choosePreset(btnYesterday);
    edtSearch->clear();
    const QDate yesterday = base::now().date().addDays(-1);
    setRange(yesterday, yesterday);
    FSCon.sdt = sdtYesterday;
    DoSearch();
    ShowKeyHint();
}

void TfraSearchCon::btnOneweekClick()
{
    choosePreset(btnOneWeek);
    edtSearch->clear();
    const QDate today = base::now().date();
    // Seven days inclusive: six days back through today.
    setRange(today.addDays(-6), today);
    FSCon.sdt = sdtThisWeek;
    DoSearch();
    ShowKeyHint();
}

void TfraSearchCon::imgSearchClick()
{
    // The button keeps the typed keyword and the picked range, and sets the date kind to none.
    choosePreset(nullptr);
    FSCon.sdt = sdtNone;
    DoSearch();
    ShowKeyHint();
}

void TfraSearchCon::DoSearch()
{
    const QString text = edtSearch->text();
    // The hint text counts as no keyword, so a typed keyword equal to the hint is dropped as well.
    FSCon.KeyStr = text == keyHint() ? QString() : text;
    FSCon.BeginDate = QDateTime(dtpBegin->date(), QTime(0, 0));
    FSCon.EndDate = QDateTime(dtpEnd->date().addDays(1), QTime(0, 0));
    if (FOnSearch)
        FOnSearch();
}

void TfraSearchCon::ShowKeyHint()
{
    edtSearch->setText(keyHint());
    QPalette pal = edtSearch->palette();
    pal.setColor(QPalette::Text, palette().color(QPalette::Disabled, QPalette::Text));
    edtSearch->setPalette(pal);
    QFont f = edtSearch->font();
    f.setItalic(true);
    edtSearch->setFont(f);
    // Focus moves to the begin picker so the box can take focus again, and that focus-in clears
    // the hint.
    dtpBegin->setFocus();
}

void TfraSearchCon::edtSearchEnter()
{
    // Every focus-in empties the box, whatever it holds, and restores the frame's palette and an
    // upright font.
    edtSearch->clear();
    edtSearch->setPalette(palette());
    QFont f = edtSearch->font();
    f.setItalic(false);
    edtSearch->setFont(f);
}

void TfraSearchCon::edtSearchExit()
{
    // Text made only of blanks counts as empty and brings the hint back.
    if (edtSearch->text().trimmed().isEmpty())
        ShowKeyHint();
}

void TfraSearchCon::dtpBeginChange()
{
    // Nothing happens while dates are being set in code, or when the end is on or after the begin.
    if (m_settingDates || dtpEnd->date() >= dtpBegin->date())
        return;
    win::appMessageBox(QStringLiteral("【起始日期】要小于【终止日期】"));
    // The begin is reset to the end under the flag, so this reset does not run the check again.
    m_settingDates = true;
    dtpBegin->setDate(dtpEnd->date());
    m_settingDates = false;
}

bool TfraSearchCon::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == edtSearch) {
        if (event->type() == QEvent::FocusIn)
            win::guardEvent(this, [this] { edtSearchEnter(); });
        else if (event->type() == QEvent::FocusOut)
            win::guardEvent(this, [this] { edtSearchExit(); });
    }
    // The event always goes on to the base filter; it is never consumed here.
    return QWidget::eventFilter(watched, event);
}
