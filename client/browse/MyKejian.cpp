/*
 * Runs a full-screen frameless dialog that lists the current user's courseware, papers or
 * homework. The first show calls FormShow: LoadFrames builds the header, search bar, subject list
 * and a grid for the current kind, all sharing the dataset qryData, and then the search bar's
 * today button is pressed. query turns the search conditions into a where clause with
 * BuildCondition, opens qryData, and hands per-subject row counts to the subject list; choosing a
 * subject later filters the rows already read. A double-click opens the row's package through the
 * registered paper opener, or shows homework text, and then marks the row's status and posts
 * WM_REFRESHUNCOMPLETE to the main window. A WM_REFRESHSHOW message re-reads the rows, and closing
 * is refused while ClosePaperWindows returns false.
 */
#include "client/browse/MyKejian.h"

#include "client/browse/HomeworkDataList.h"
#include "client/browse/HomeworkHead.h"
#include "client/browse/KejianDataList.h"
#include "client/browse/PaperDataList.h"
#include "client/browse/PaperOpenerSeam.h"
#include "client/browse/ShowContent.h"
#include "client/browse/SubjectList.h"
#include "client/data/DM.h"
#include "client/data/DataInterface.h"
#include "client/data/WindowMessages.h"
#include "client/papers/PreviewBaseFrm.h"
#include "client/widgets/Background.h"
#include "client/widgets/DataList.h"
#include "client/widgets/FormLook.h"
#include "client/widgets/Paging.h"
#include "platform/base/Clock.h"
#include "platform/base/JetDate.h"
#include "platform/base/ProgramDir.h"
#include "platform/db/SqlText.h"
#include "platform/win/ExceptionHook.h"
#include "platform/win/MessageBox.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// A day number with two decimals, the way the statements compare dates.
QString dayNumber(const QDateTime &dt)
{
    // Always two decimals, so the time of day reaches the statement rounded to hundredths of a day
    // (14.4 minutes).
    return QString::number(base::toJetDay(dt), 'f', 2);
}

QString tableOf(TSynType kind)
{
    // The default branch covers STKejian and any other kind.
    switch (kind) {
    case STPaper:
        return QStringLiteral("Papers");
    case STHomework:
        return QStringLiteral("Homework");
    default:
        return QStringLiteral("CswFiles");
    }
}

// The row's download date as the paper window receives it.
QString dateText(const QVariant &day)
{
    // A null or invalid value gives empty text instead of a converted day zero.
    if (day.isNull() || !day.isValid())
        return QString();
    return base::fromJetDay(day.toDouble()).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

} // namespace

// Lays out a 131 px header panel, a 51 px search panel and a 4 px white separator above a body row
// made of a 183 px left panel, a 4 px strip and a stretching client panel. The frames that fill
// these panels are only created in LoadFrames.
TfrmMyKejian::TfrmMyKejian(TSynType Att) : QDialog(nullptr), FTaskType(Att)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // Maximised also where no window manager does it for us.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        setGeometry(screen->availableGeometry());
    setWindowState(Qt::WindowMaximized);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    m_handle = win::registerHandle(this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    pnlTop = new QWidget(this);
    pnlTop->setFixedHeight(131);
    pnlSearchCon = new QWidget(this);
    pnlSearchCon->setFixedHeight(51);
    auto *separator = look::colourPanel(this, Qt::white);
    separator->setFixedHeight(4);
    outer->addWidget(pnlTop);
    outer->addWidget(pnlSearchCon);
    outer->addWidget(separator);

    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    pnlLeft = new QWidget(this);
    pnlLeft->setFixedWidth(183);
    auto *strip = look::colourPanel(this, Qt::white);
    strip->setFixedWidth(4);
    pnlClient = new QWidget(this);
    body->addWidget(pnlLeft);
    body->addWidget(strip);
    body->addWidget(pnlClient, 1);
    outer->addLayout(body, 1);
    // Each panel gets a margin-less vertical layout, which LoadFrames reaches through layout() to
    // add its frame.
    for (QWidget *p : {pnlTop, pnlSearchCon, pnlLeft, pnlClient}) {
        auto *l = new QVBoxLayout(p);
        l->setContentsMargins(0, 0, 0, 0);
    }
}

TfrmMyKejian::~TfrmMyKejian()
{
    // This undoes the registerHandle call made in the constructor.
    win::unregisterHandle(m_handle);
    // Gone without closing (the program ends while the list is open): a committed attempt in
    // one of its paper windows is still saved as that window closes.
    CloseCommittedPaperWindows(this);
    // FFraSub was reparented to pnlLeft in LoadFrames; deleting it here removes it from its
    // parent's children, so Qt does not delete it a second time.
    delete FFraSub; // created without owner
}

void TfrmMyKejian::done(int r)
{
    // If ClosePaperWindows returns false, the dialog stays open; close() reaches this too, because
    // QDialog's close handling calls reject.
    if (!ClosePaperWindows(this))
        return;
    QDialog::done(r);
}

void TfrmMyKejian::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // m_shown limits FormShow to the first show, so showing the dialog again after hiding it does
    // not rebuild anything.
    if (!m_shown) {
        m_shown = true;
        win::guardEvent(this, [this] { FormShow(); });
    }
}

bool TfrmMyKejian::event(QEvent *e)
{
    // Every MessageEvent is consumed here, even if it is not WM_REFRESHSHOW; other messages are
    // dropped.
    if (e->type() == win::MessageEvent::eventType()) {
        const auto *m = static_cast<win::MessageEvent *>(e);
        if (m->msg == WM_REFRESHSHOW)
            win::guardEvent(this, [this] { OnRefreshShow(); });
        return true;
    }
    return QDialog::event(e);
}

void TfrmMyKejian::FormShow()
{
    LoadFrames();
    FFraSearch->btnTodayClick();
}

void TfrmMyKejian::LoadFrames()
{
    // The header is built only once; later calls change its kind, and ShowSelf reruns every time
    // so the pictures match.
    if (!FFraTop) {
        FFraTop = new TfraHomeworkHead(pnlTop, FTaskType);
        pnlTop->layout()->addWidget(FFraTop);
        FFraTop->show();
        FFraTop->FOnReturn = [this] { DoReturn(); };
        FFraTop->FOnMyKejian = [this] { DoMyKejian(); };
        FFraTop->FOnMyPaper = [this] { DoMyPaper(); };
        FFraTop->FOnMyHomework = [this] { DoMyHomework(); };
    } else {
        FFraTop->setTaskType(FTaskType);
    }
    FFraTop->ShowSelf();

    if (!FFraSearch) {
        FFraSearch = new TfraSearchCon(pnlSearchCon);
        FFraSearch->FOnSearch = [this] { DoSearch(); };
        pnlSearchCon->layout()->addWidget(FFraSearch);
        FFraSearch->show();
    }
    FFraSearch->ShowSelf();

    if (!FFraSub) {
        // The subject list is created without an owner and then reparented; it gets m_handle and
        // the user's g_PreGrade.
        FFraSub = new TfraSubjectList(m_handle, g_UserInfo.get().g_PreGrade);
        FFraSub->setParent(pnlLeft);
        pnlLeft->layout()->addWidget(FFraSub);
        FFraSub->show();
        FFraSub->FOnSelectSubject = [this](QObject *sender) { DoSelectSubject(sender); };
    }

    // The grid is replaced on every call, because each kind has its own grid class and column
    // list; all of them read qryData.
    delete FFraData;
    FFraData = nullptr;
    switch (FTaskType) {
    case STPaper:
        FFraData = new TfraPaperDataList(pnlClient, &qryData, 10, [this](QObject *s) { OnDblClickPaperData(s); });
        break;
    case STHomework:
        FFraData = new TfraHomeworkDataList(pnlClient, &qryData, 10, [this](QObject *s) { OnDblHomeworkClick(s); });
        break;
    default:
        FFraData = new TfraKejianDataList(pnlClient, &qryData, 10, [this](QObject *s) { OnDblClickKejianData(s); });
        break;
    }
    // The status text depends on FTaskType at the moment the text is formatted, not at creation.
    FFraData->FCStatusGetText = [this](const QVariant &v) { return CStatusGetText(v); };
    pnlClient->layout()->addWidget(FFraData);
    FFraData->show();
}

void TfrmMyKejian::GetSearchCon()
{
    // Without a search bar, default-constructed conditions are used.
    Fsc = FFraSearch ? FFraSearch->SC() : TSearchCon();
}

// Escapes backslash, % and _ with a backslash, wraps the keyword in %...%, quotes it and adds the
// escape clause: 50%_a becomes the quoted text %50\%\_a% followed by escape '\'.
QString TfrmMyKejian::likeContains(const QString &keyword)
{
    QString escaped;
    for (const QChar c : keyword) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return db::sqlQuoted(QStringLiteral("%") + escaped + QStringLiteral("%")) + QStringLiteral(" escape '\\'");
}

QString TfrmMyKejian::BuildCondition(TSynType kind, const TSearchCon &sc, const QString &userId, const QDate &today)
{
    // Courseware leaves out ColumnType 7, 2, 3 and 5; every kind is limited to the given user id.
    QString w = kind == STKejian
        ? QStringLiteral(" where ColumnType<>7 and ColumnType<>2 and ColumnType<>3 and ColumnType<>5 and userid=%1")
              .arg(db::sqlQuoted(userId))
        : QStringLiteral(" where userid=%1").arg(db::sqlQuoted(userId));
    // Subject 0 means every subject and gives "Subject>0", which leaves out rows whose subject is
    // 0 or below; homework also leaves out ColumnType 7.
    if (kind == STHomework)
        w += sc.Subject != 0 ? QStringLiteral(" and Subject=%1 and ColumnType<>7 ").arg(sc.Subject)
                             : QStringLiteral(" and Subject>%1 and ColumnType<>7 ").arg(sc.Subject);
    else
        w += sc.Subject != 0 ? QStringLiteral(" and Subject=%1").arg(sc.Subject)
                             : QStringLiteral(" and Subject>%1").arg(sc.Subject);

    // The same date column, spelled differently depending on kind.
    const QString col = kind == STKejian ? QStringLiteral("FTPDownDate") : QStringLiteral("FtpDownDate");
    const QDateTime startToday(today, QTime(0, 0));
    QDateTime from, to;
    bool inclusiveEnd = false;
    // Today is [00:00, next 00:00) and yesterday is the day before; this week is the last seven
    // days including today, so on the 10th it runs from the 4th at 00:00 to the 11th at 00:00.
    // Dates the user picks are inclusive at both ends.
    switch (sc.sdt) {
    case sdtToday:
        from = startToday;
        to = startToday.addDays(1);
        break;
    case sdtYesterday:
        from = startToday.addDays(-1);
        to = startToday;
        break;
    case sdtThisWeek:
        from = startToday.addDays(-6);
        to = startToday.addDays(1);
        break;
    case sdtNone:
        from = sc.BeginDate;
        to = sc.EndDate;
        inclusiveEnd = true;
        break;
    }
    w += QStringLiteral(" and %1>=%2 and %1%3%4")
             .arg(col, dayNumber(from), inclusiveEnd ? QStringLiteral("<=") : QStringLiteral("<"), dayNumber(to));

    // Only a keyword that is not blank after trimming filters; papers match EP_Title and the other
    // kinds match Title.
    const QString key = sc.KeyStr.trimmed();
    if (!key.isEmpty())
        w += (kind == STPaper ? QStringLiteral(" and EP_Title like ") : QStringLiteral(" and Title like "))
            + likeContains(key);
    return w;
}

void TfrmMyKejian::query(TSynType kind)
{
    // Fsc is refreshed from the search bar before the condition is built.
    GetSearchCon();
    const QString w = BuildCondition(kind, Fsc, g_CurUserId.get(), base::now().date());
    const QString table = tableOf(kind);

    // Newest download first, as the list shows them: the statement gives that order, which the
    // subject filter keeps. Items alike in all of these stay in the order of the student's
    // key index.
    const QString order = kind == STKejian ? QStringLiteral(" order by FtpDownDate desc, subject,version, FileId")
        : kind == STPaper                  ? QStringLiteral(" order by FtpDownDate desc, subject, EP_Code")
                                           : QStringLiteral(" order by FtpDownDate desc, subject, PKID");
    // If opening fails, the error is shown and the subject counts are left as they were.
    if (!qryData.open(frmDM->con1, QStringLiteral("select * from ") + table + QStringLiteral(" ") + w + order)) {
        win::appMessageBox(qryData.lastError());
    } else {
        // Counts per subject (index 0 is the sum of all rows), of the rows just read: they
        // are the rows of the same condition.
        TSubjectCount sc {};
        // Subjects 1 to 10 each add to their own slot, and every row adds to slot 0: four rows of
        // subject 3 and two of subject 12 give sc[3] = 4 and sc[0] = 6.
        for (const auto &[value, n] : qryData.countsOf(QStringLiteral("Subject"))) {
            const int subject = db::Field(value).asInteger();
            if (subject >= 1 && subject <= 10)
                sc[size_t(subject)] += n;
            sc[0] += n;
        }
        if (FFraSub)
            FFraSub->sc() = sc;
    }
}

void TfrmMyKejian::RefreshList()
{
    // The current subject is reset to 0 before the rows are read again.
    if (FFraSub)
        FFraSub->setCurSubject(0);
    query(FTaskType);
    if (FFraSub)
        FFraSub->RefreshData();
    if (FFraData)
        FFraData->InitData();
}

void TfrmMyKejian::switchKind(TSynType kind)
{
    // Switching kind rebuilds the frames for the new kind (a new grid) and then reads the rows for
    // it.
    FTaskType = kind;
    LoadFrames();
    RefreshList();
}

void TfrmMyKejian::DoReturn()
{
    close();
}

void TfrmMyKejian::DoSelectSubject(QObject *)
{
    const int n = FFraSub ? FFraSub->CurSubject() : 0;
    // The filter works on the rows already read; n of 0 or below keeps every row with Subject > 0.
    if (n <= 0)
        qryData.setFilter(QStringLiteral("Subject"), ListDataSet::Compare::Greater, 0);
    else
        qryData.setFilter(QStringLiteral("Subject"), ListDataSet::Compare::Equal, n);
    qryData.setFiltered(true);
    if (FFraData)
        FFraData->InitData();
}

QString TfrmMyKejian::CStatusGetText(const QVariant &value) const
{
    // Homework and the other kinds each have their own texts for 0 and 1; any other value, or a
    // null or invalid one, gives empty text.
    if (value.isNull() || !value.isValid())
        return QString();
    const int v = value.toInt();
    if (FTaskType == STHomework)
        return v == 0 ? QStringLiteral("未完成") : v == 1 ? QStringLiteral("已完成") : QString();
    return v == 0 ? QStringLiteral("未学习") : v == 1 ? QStringLiteral("已学习") : QString();
}

bool TfrmMyKejian::openPackage(
    const QString &localFileName, int columnType, const QVariant &downDate, const QString &fileId)
{
    // g_CurColumn is set before the check, so it changes even when nothing opens.
    g_CurColumn = quint8(columnType);
    // The name is resolved through programPath; an empty name or a missing file shows a message
    // and returns false.
    if (localFileName.isEmpty() || !QFileInfo(base::programPath(localFileName)).isFile()) {
        win::messageBox(
            {QStringLiteral("没有找到对应课件"), QStringLiteral("提示"), win::MbIcon::Information, win::MbButtons::Ok});
        return false;
    }
    PaperOpenRequest request;
    request.fileName = localFileName;
    request.columnType = columnType;
    request.ct = CswTypeOfFileName(localFileName);
    request.publishDate = dateText(downDate);
    request.fileId = fileId;
    request.parent = this;
    request.callFormHandle = m_handle;
    const PaperOpener &opener = paperOpener();
    // With no opener registered nothing opens, and the result is true only if the opener returned
    // a window.
    curTestForm = opener ? opener(request) : nullptr;
    return !curTestForm.isNull();
}

bool TfrmMyKejian::OpenCurrentFile()
{
    return openPackage(qryData.field(QStringLiteral("LocalFileName")).asString(),
        qryData.field(QStringLiteral("ColumnType")).asInteger(), qryData.field(QStringLiteral("FtpDownDate")).value(),
        qryData.field(QStringLiteral("FileId")).asString());
}

// Sets CStatus to 1 on the current row; if that fails, the error is reported and nothing is
// refreshed or posted.
void TfrmMyKejian::markOpened(TSynType kind)
{
    QString error;
    if (!qryData.setCurrentValue(QStringLiteral("CStatus"), 1, &error)) {
        win::reportException(QString::fromLatin1(metaObject()->className()), error);
        return;
    }
    if (FFraData)
        FFraData->RefreshData();
    win::postMessage(g_MainHandle, WM_REFRESHUNCOMPLETE, quintptr(kind));
    QCoreApplication::processEvents();
}

void TfrmMyKejian::OnDblClickKejianData(QObject *)
{
    // Does nothing on an empty dataset or when there is no current row.
    if (qryData.recordCount() == 0 || qryData.recNo() < 0)
        return;
    const int column = qryData.field(QStringLiteral("ColumnType")).asInteger();
    // Marked only when the window opened: a missing package is not learned.
    if (OpenCurrentFile() && (column == 1 || column == 4 || column == 6 || column == 8))
        markOpened(STKejian);
}

void TfrmMyKejian::OnDblClickPaperData(QObject *)
{
    if (qryData.recordCount() > 0 && qryData.recNo() >= 0)
        OpenCurrentFile();
}

void TfrmMyKejian::OnDblHomeworkClick(QObject *sender)
{
    if (qryData.recordCount() == 0 || qryData.recNo() < 0)
        return;
    // Homework with a FileName opens as an exercise package; otherwise its text is shown in the
    // viewer.
    if (!qryData.field(QStringLiteral("FileName")).asString().isEmpty()) {
        OnDblHomeworkExciseClick(sender);
        return;
    }
    TfrmShowContent viewer(this);
    {
        // The background scope lasts only while the viewer runs modally, and it ends before
        // markOpened.
        BackgroundScope background(ensureBackground());
        // Without g_Common, FTeacher stays empty.
        viewer.FTeacher
            = g_Common ? g_Common->GetSubjectName(qryData.field(QStringLiteral("Subject")).asInteger()) : QString();
        viewer.FPublishDate = dateText(qryData.field(QStringLiteral("FtpDownDate")).value());
        viewer.FTitle = qryData.field(QStringLiteral("Title")).asString();
        viewer.FContent = qryData.field(QStringLiteral("Content")).asString();
        viewer.FOwerClass = QStringLiteral("TfrmMyKejian");
        viewer.FFileName.clear();
        viewer.exec();
    }
    // Text homework is marked as done whenever the viewer closes, however it was closed.
    markOpened(STHomework);
}

void TfrmMyKejian::OnDblHomeworkExciseClick(QObject *)
{
    if (qryData.recordCount() > 0 && qryData.recNo() >= 0)
        OpenHomeworkExercise(qryData.field(QStringLiteral("FileName")).asString());
}

bool TfrmMyKejian::OpenHomeworkExercise(const QString &FileName)
{
    // Each '@' in the stored name becomes a backslash before it is matched against CswFiles for
    // the current user.
    const QString name = QString(FileName).replace(QLatin1Char('@'), QLatin1Char('\\'));
    db::Recordset row;
    if (!row.open(frmDM->con1,
            QStringLiteral("Select * from CswFiles where FileName=%1 and Userid=%2")
                .arg(db::sqlQuoted(name), db::sqlQuoted(g_CurUserId.get())))) {
        win::reportException(QString::fromLatin1(metaObject()->className()), row.lastError());
        return false;
    }
    // If there is no matching row, the result is false and no message is shown.
    if (row.isEmpty())
        return false;
    row.first();
    return openPackage(row.field(QStringLiteral("LocalFileName")).asString(),
        row.field(QStringLiteral("ColumnType")).asInteger(), row.field(QStringLiteral("FtpDownDate")).value(),
        row.field(QStringLiteral("FileId")).asString());
}

void TfrmMyKejian::OnRefreshShow()
{
    // A requery error is shown, but the grid is still redrawn.
    if (!qryData.requery())
        win::appMessageBox(qryData.lastError());
    if (FFraData)
        FFraData->RefreshData();
}

TfrmBackground *TfrmMyKejian::ensureBackground()
{
    // Created once, on first use, with the dialog as its owner.
    if (!frmBackground)
        frmBackground = new TfrmBackground(this);
    return frmBackground;
}
