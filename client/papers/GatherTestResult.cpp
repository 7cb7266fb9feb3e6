/*
 * Shows the result summary of one saved test, looked up by its id: the TestResult row fills the
 * title and a one-row grid, the TestDetail rows fill a list frame, and a second button appears
 * when a remedy paper is on offer. The constructor lays out the widgets and then runs FormCreate.
 * FormCreate builds the list frame before LoadResult because LoadResult opens qryList and calls
 * the frame's InitData. HasDzxyPaper stores the matching remedy row in m_dzxy, and OpenDzxyPaper
 * reads that row when the button is clicked. LoadWrongQuestions gives the wrong question numbers
 * both to the offer check and to the opened window.
 */
#include "client/papers/GatherTestResult.h"

#include "client/data/Common.h"
#include "client/data/DM.h"
#include "client/data/Global.h"
#include "client/papers/Factory.h"
#include "client/papers/GatherTestResultDataList.h"
#include "client/papers/PreviewBaseFrm.h"
#include "client/widgets/ClickLabel.h"
#include "client/widgets/ListDataSet.h"
#include "platform/base/JetDate.h"
#include "platform/base/ProgramDir.h"
#include "platform/db/Recordset.h"
#include "platform/db/SqlText.h"
#include "platform/richcontrols/Control.h"
#include "platform/win/ExceptionHook.h"
#include "platform/win/MessageBox.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QTableWidget>

namespace {

// Without autoFillBackground a plain widget does not paint its Window colour, so the flag is set
// before the palette is changed.
void paint(QWidget *w, const QColor &background, const QColor &text = Qt::white)
{
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, background);
    pal.setColor(QPalette::WindowText, text);
    w->setPalette(pal);
}

// The label is owned by parent. It gets white text because that is paint's default text colour.
ClickLabel *button(QWidget *parent, const QString &caption, const QRect &at, const QColor &color)
{
    auto *l = new ClickLabel(caption, parent);
    l->setGeometry(at);
    l->setAlignment(Qt::AlignCenter);
    l->setCursor(Qt::PointingHandCursor);
    paint(l, color);
    return l;
}

// A null field gives an empty cell; any other value is shown with up to 15 significant digits, so
// 100.0 shows as "100" and 85.5 as "85.5".
QString shownNumber(const QVariant &v)
{
    return v.isNull() ? QString() : QString::number(v.toDouble(), 'g', 15);
}

} // namespace

TfrmGatherTestResult::TfrmGatherTestResult(const QString &Tid, QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint), FTestId(Tid)
{
    // Every child is placed at absolute coordinates inside this 900 by 600 area, so the size must
    // stay fixed.
    setFixedSize(900, 600);
    setFont(QFont(QStringLiteral("Tahoma")));
    paint(this, rc::colorFromBgr(15794169), Qt::black);
    // Image3 is created before the other children, so it stacks below them and covers the whole
    // dialog as a backdrop.
    Image3 = new QLabel(this);
    Image3->setGeometry(rect());
    Image3->setScaledContents(true);
    lblTitle = new QLabel(this);
    lblTitle->move(66, 40);
    QFont titleFont(QStringLiteral("黑体"));
    titleFont.setPixelSize(19);
    lblTitle->setFont(titleFont);
    // The grid has one row and three columns, which LoadResult fills as the test time, the total
    // points and the score.
    DBGridEh1 = new QTableWidget(1, 3, this);
    DBGridEh1->setGeometry(528, 18, 355, 68);
    DBGridEh1->setHorizontalHeaderLabels({QStringLiteral("测试时间"), QStringLiteral("总分"), QStringLiteral("得分")});
    DBGridEh1->verticalHeader()->hide();
    DBGridEh1->setColumnWidth(0, 150);
    DBGridEh1->setColumnWidth(1, 100);
    DBGridEh1->setColumnWidth(2, 100);
    DBGridEh1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QFont gridFont(QStringLiteral("宋体"));
    gridFont.setPixelSize(13);
    DBGridEh1->setFont(gridFont);
    DBGridEh1->horizontalHeader()->setFixedHeight(30);
    DBGridEh1->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    DBGridEh1->horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section { background-color: %1; border: none;"
                       " border-right: 1px solid rgb(200, 200, 200); }")
            .arg(rc::colorFromBgr(10944478).name()));
    DBGridEh1->horizontalHeader()->setFont(gridFont); // a styled header keeps a type of its own
    DBGridEh1->verticalHeader()->setDefaultSectionSize(30);
    DBGridEh1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    pnlClient = new QWidget(this);
    pnlClient->setGeometry(18, 104, 865, 420);
    lblClose = button(this, QStringLiteral("关闭窗口"), QRect(320, 543, 100, 35), Qt::red);
    lblDzxy = button(this, QStringLiteral("去做对症下药"), QRect(480, 543, 100, 35), rc::colorFromBgr(15503361));
    // lblDzxy stays hidden unless FormCreate finds a remedy paper.
    lblDzxy->hide();
    connect(lblClose, &ClickLabel::clicked, this, [this] { win::guardEvent(this, [this] { lblCloseClick(); }); });
    connect(lblDzxy, &ClickLabel::clicked, this, [this] { win::guardEvent(this, [this] { lblDzxyClick(); }); });
    // Subtracting the dialog's own centre from the screen's centre puts the dialog in the middle
    // of the primary screen. Without a primary screen the dialog keeps its position.
    if (const QScreen *s = QGuiApplication::primaryScreen())
        move(s->geometry().center() - rect().center());
    // FormCreate runs last because it uses pnlClient, lblDzxy and lblClose.
    FormCreate();
}

TfrmGatherTestResult::~TfrmGatherTestResult()
{
    // The frame keeps a raw pointer to the data set in qryList. Members are destroyed after this
    // body but before QDialog deletes its children, so the frame is deleted here first, while the
    // data set still exists.
    delete FFraData;
    FFraData = nullptr;
}

void TfrmGatherTestResult::FormCreate()
{
    CreateDataFrame();
    LoadResult();
    // When there is no remedy paper, the close button moves to x 400, so its centre (400 + 50 =
    // 450) is the middle of the 900-wide dialog.
    if (HasDzxyPaper(FTestId))
        lblDzxy->show();
    else
        lblClose->move(400, 543);
}

void TfrmGatherTestResult::CreateDataFrame()
{
    // The old frame points at the old data set, so it is deleted before qryList is replaced. On
    // the first call FFraData is null and the delete does nothing.
    delete FFraData;
    qryList = std::make_unique<ListDataSet>();
    FFraData = new TfraGatherTestDataList(pnlClient, qryList.get(), 10, nullptr);
    FFraData->setGeometry(pnlClient->rect());
    // The page bar is hidden, so only the rows the frame was given room for (RecNum 10) are shown.
    FFraData->pnlPage->hide();
}

void TfrmGatherTestResult::LoadResult()
{
    // Without a connection, the title, the grid and the list all stay empty.
    if (!frmDM)
        return;
    db::Recordset qry1;
    // The id is put into the SQL as a quoted literal. When no row is found, the title and grid
    // stay empty, but the question list below is still loaded.
    if (qry1.open(frmDM->con1, QStringLiteral("select * from TestResult where PKID=%1").arg(db::sqlQuoted(FTestId)))
        && !qry1.isEmpty()) {
        qry1.first();
        lblTitle->setText(qry1.field(QStringLiteral("Title")).asString());
        lblTitle->adjustSize();
        const QVariant t = qry1.field(QStringLiteral("TestTime")).value();
        // TestTime arrives either as a QDateTime or as a Jet day number, and base::fromJetDay
        // converts the number.
        const QDateTime when = t.typeId() == QMetaType::QDateTime ? t.toDateTime() : base::fromJetDay(t.toDouble());
        const QStringList cells = {when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
            shownNumber(qry1.field(QStringLiteral("Point")).value()),
            shownNumber(qry1.field(QStringLiteral("Scores")).value())};
        for (int c = 0; c < 3; ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            item->setTextAlignment(Qt::AlignCenter);
            DBGridEh1->setItem(0, c, item);
        }
    }
    // The query computes CompareFlag from Point and Score, and the frame's "正误" column shows it.
    // Rows are sorted by question id, and InitData runs only if the query opened.
    if (qryList->open(frmDM->con1,
            QStringLiteral("select *, IIF(Point=Score, '正确', '错误') as CompareFlag from TestDetail where "
                           "TestResultID=%1 order by QestionID")
                .arg(db::sqlQuoted(FTestId))))
        FFraData->InitData();
}

bool TfrmGatherTestResult::HasDzxyPaper(const QString &Tid)
{
    // m_dzxy is cleared first, so every false return leaves it empty and OpenDzxyPaper then does
    // nothing.
    m_dzxy.clear();
    if (!frmDM)
        return false;
    // The remedy paper of a failed basic test that has none done yet. The conditions on the
    // courseware row make this an inner join; the database has no right join.
    const QString sql = QStringLiteral(
        "select a.PKId as PKId, a.UserID as UserID, a.FileID as FileID, a.FileDate as FileDate, a.grade as "
        "grade, a.Subject as Subject, a.ColumnType as ColumnType, a.Version as Version, a.Title as Title, "
        "a.FileSize as FileSize, a.CommitTimes as CommitTimes, a.CourceID as CourceID, a.DownLoadTime as "
        "DownLoadTime, a.LocalFileName as LocalFileName, a.FTPDownDate as FTPDownDate, b.PId as BasicTestID "
        "from ((select Last(PKId) as pid, userid,grade,version, subject, title from TestResult where ColumnType=2 "
        "and UserID=:userid and Scores<Point and Subject=:subject and PKId in (select TestID from TestTrack where "
        "(TestID=:testid) and (UserID=:userid) and (TestID2 is null)) group by userid, grade, Version, Subject, "
        "Title) b) join CswFiles as a on a.UserID=b.UserID and a.grade=b.grade and a.Subject=b.Subject and "
        "a.Version=b.Version and Trim(a.Title)=Trim(b.Title) where a.ColumnType=7 and a.Grade=:grade and "
        "a.Subject=:subject");
    // The parameters are bound by name, so the single userid entry fills both places where :userid
    // appears in the SQL.
    const db::Params params {{QStringLiteral("userid"), g_CurUserId.get()},
        {QStringLiteral("subject"), int(g_CurSubject.load())}, {QStringLiteral("testid"), Tid},
        {QStringLiteral("grade"), g_UserInfo.get().g_grade}};
    db::Recordset qryDzxy;
    // On a failed query the database's error text is shown in a message box, and no offer is made.
    if (!qryDzxy.open(frmDM->con1, sql, params)) {
        win::messageBox(
            {qryDzxy.lastError(), QCoreApplication::applicationName(), win::MbIcon::None, win::MbButtons::Ok});
        return false;
    }
    if (qryDzxy.isEmpty())
        return false;
    // Offered only when it will open: a remedy paper shows the test's wrong questions, and
    // when none of them has a number it can show, it would open nothing.
    TDuiZhengXiaYao wrong;
    if (!LoadWrongQuestions(Tid, wrong) || wrong.ErrorQesRec.isEmpty())
        return false;
    // Only the first row is kept. Keys are lower-cased so that OpenDzxyPaper can read "columntype"
    // and the other fields whatever case the database returns.
    qryDzxy.first();
    for (const QString &name : qryDzxy.fieldNames())
        m_dzxy.insert(name.toLower(), qryDzxy.field(name).value());
    return true;
}

void TfrmGatherTestResult::lblCloseClick()
{
    close();
}

void TfrmGatherTestResult::lblDzxyClick()
{
    // The remedy window is created with no parent passed, and the summary closes after it is
    // opened.
    OpenDzxyPaper(FTestId);
    close();
}

void TfrmGatherTestResult::OpenDzxyPaper(const QString &Tid)
{
    // m_dzxy is empty unless HasDzxyPaper returned true.
    if (m_dzxy.isEmpty())
        return;
    // With the row from HasDzxyPaper, this is 7, because that query selects only ColumnType=7.
    const int column = m_dzxy.value(QStringLiteral("columntype")).toInt();
    const QString localName = m_dzxy.value(QStringLiteral("localfilename")).toString();
    // g_CurColumn is set before the file checks, so it changes even when the package is missing.
    g_CurColumn = quint8(column);
    const QString file = base::programPath(localName);
    if (localName.isEmpty() || !QFileInfo::exists(file)) {
        ShowInfoBox(0, QStringLiteral("没有找到对应课件"), QStringLiteral("提示"));
        return;
    }
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        ShowInfoBox(0, QStringLiteral("没有找到对应课件"), QStringLiteral("提示"));
        return;
    }
    // The whole package is read into memory, and ownership of the buffer moves to the window at
    // w->CswMemery.
    auto stream = std::make_unique<QByteArray>(f.readAll());
    const std::optional<TCswShowType> kind = TFactory::GetShowTypebyColumn(column);
    TFrmPreviewBase *w = kind ? TFactory::CreateTestForm(*kind, localName, nullptr) : nullptr;
    // A column without a show kind, or a window that could not be created, returns with no
    // message.
    if (!w)
        return;
    // curTestForm is a QPointer, so if the window is deleted below it reads null.
    curTestForm = w;
    w->ct = CswTypeOfFileName(localName);
    w->PaperMode = 0;
    const QVariant down = m_dzxy.value(QStringLiteral("ftpdowndate"));
    // A date or text value is converted with toString. A number is taken as a Jet day and
    // formatted as "yyyy-MM-dd hh:mm:ss".
    w->FPublishDate = down.typeId() == QMetaType::QDateTime || down.typeId() == QMetaType::QString
        ? down.toString()
        : base::fromJetDay(down.toDouble()).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    w->FCurCswFileName = localName;
    w->CswMemery = std::move(stream);
    // The summary closes right after: a remedy commit has no opener to tell.
    w->CallFormHandle = 0;
    w->FileId = m_dzxy.value(QStringLiteral("fileid")).toString();
    // The wrong questions are loaded again for the window. If none remain, the window is deleted
    // and nothing is shown.
    if (column == 7) {
        TDuiZhengXiaYao dzxy;
        if (!Tid.isEmpty())
            LoadWrongQuestions(Tid, dzxy);
        w->DuiZhengXiaYao = dzxy;
        if (dzxy.ErrorQesRec.isEmpty()) {
            delete w;
            return;
        }
        w->CswShowType = cstDuiZheng;
    }
    w->show();
}

bool TfrmGatherTestResult::LoadWrongQuestions(const QString &Tid, TDuiZhengXiaYao &out)
{
    // BaseTestID is set and the set cleared before any failure. A successful query that finds no
    // wrong answers still returns true, so callers also check whether the set is empty.
    out.BaseTestID = Tid;
    out.ErrorQesRec.clear();
    if (!frmDM)
        return false;
    db::Recordset rs;
    if (!rs.open(frmDM->con1,
            QStringLiteral("select QestionID from TestDetail where (Score<Point) and (TestResultId=:BaseTestId) "
                           "Order by [ID] DESC "),
            {{QStringLiteral("BaseTestId"), Tid}}))
        return false;
    // A number beyond the set's range is left out, never folded onto another question.
    for (rs.first(); !rs.eof(); rs.next())
        out.ErrorQesRec.insert(rs.field(0).value().toLongLong());
    return true;
}

void InstallGatherTestResult()
{
    // The factory receives (owner, testId) and passes them to the constructor in the reverse
    // order.
    paperWindowSeams().createGatherTestResult
        = [](QWidget *owner, const QString &testId) { return std::make_unique<TfrmGatherTestResult>(testId, owner); };
}
