/*
 * A frameless, maximised window that unpacks one paper package into a folder of its own, draws the
 * page through PaperRenderer, and hands answer controls to PaperAnswers and result boxes to
 * PaperResults. The hosts given to those helpers refer to this window's members rather than
 * copies, so later changes are visible to them, such as rvePreview being created or FScores being
 * replaced. The usual order is PreparePackage, then the first show (FormShow), then StartClock. A
 * commit sets PaperMode to 2. Closing a committed test then writes leftover weekly rows, stores
 * the attempt, uploads and posts refresh messages.
 */
#include "client/papers/PreviewBaseFrm.h"

#include "client/data/Common.h"
#include "client/data/Global.h"
#include "client/data/WindowMessages.h"
#include "client/package/CswPackage.h"
#include "client/papermodel/PaperXml.h"
#include "client/papermodel/WeekErrorList.h"
#include "client/papers/CswPrint.h"
#include "client/papers/ExamClock.h"
#include "client/papers/PageStyles.h"
#include "client/papers/PaperRenderer.h"
#include "client/papers/PaperResults.h"
#include "client/sync/DownloadCenter.h"
#include "client/widgets/Background.h"
#include "client/widgets/ClickLabel.h"
#include "platform/base/ProgramDir.h"
#include "platform/richcontrols/MediaPlayer.h"
#include "platform/richcontrols/PictureControl.h"
#include "platform/richview/RichView.h"
#include "platform/win/Application.h"
#include "platform/win/MessageBox.h"

#include "client/papermodel/TestBaseObj.h"

#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPrinterInfo>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <exception>

namespace {

// rc::colorFromBgr turns the stored integer into a QColor; the side bands and the bottom strip all
// share it.
const QColor BandColor = rc::colorFromBgr(4903253);
// The question FormCloseQuery asks before closing a paper that has not been committed, in the
// columns that ask.
const QString CloseQuestion = QStringLiteral("还没有提交试卷，您确认退出吗？");

// Every window unpacks into a folder of its own below "PreviewTemp".
std::atomic<int> g_windowSerial {0};

// Without autoFillBackground the palette's Window colour would not be painted, and the band would
// show its parent through it.
QWidget *band(QWidget *parent, const QColor &color)
{
    auto *w = new QWidget(parent);
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, color);
    w->setPalette(pal);
    return w;
}

// Makes a fixed 70x37 label with white bold text. Its background swaps between the two BGR colours
// as the pointer enters and leaves. The connections use the label as their context, so they end
// with it.
ClickLabel *toolbarLabel(QWidget *parent, const QString &caption, const QPoint &pos, quint32 normal, quint32 hover)
{
    auto *l = new ClickLabel(caption, parent);
    l->setGeometry(QRect(pos, QSize(70, 37)));
    l->setAlignment(Qt::AlignCenter);
    l->setFont(rc::pageFont(QStringLiteral("微软雅黑"), 13, true));
    l->setAutoFillBackground(true);
    auto paint = [l](quint32 bgr) {
        QPalette pal = l->palette();
        pal.setColor(QPalette::Window, rc::colorFromBgr(bgr));
        pal.setColor(QPalette::WindowText, Qt::white);
        l->setPalette(pal);
    };
    paint(normal);
    QObject::connect(l, &ClickLabel::entered, l, [paint, hover] { paint(hover); });
    QObject::connect(l, &ClickLabel::left, l, [paint, normal] { paint(normal); });
    return l;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Free helpers

TWaitCursor::TWaitCursor()
{
    // Qt keeps override cursors on a stack, so nested TWaitCursor scopes restore in order.
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

TWaitCursor::~TWaitCursor()
{
    QApplication::restoreOverrideCursor();
}

void CaretToEnd(rv::RichView &edit)
{
    MoveCaretToEnd(edit);
}

void CaretToStart(rv::RichView &edit)
{
    // The selection is cleared first so that no earlier selection survives the caret move.
    edit.document().clearSelection();
    edit.document().caretToStart();
}

// A snapshot of the current-item globals. applyToGlobals writes the same fields back, narrowing
// subject and column to quint8.
TCurrentItem TCurrentItem::fromGlobals()
{
    TCurrentItem c;
    c.grade = g_UserInfo.get().g_grade;
    c.subject = g_CurSubject.load();
    c.column = g_CurColumn.load();
    c.version = g_CurVersion.load();
    c.title = g_CurTitle.get();
    c.courceId = g_CurCourceID.get();
    c.fileId = g_CurFileId.get();
    return c;
}

void TCurrentItem::applyToGlobals() const
{
    // Only the grade field of the shared user info is changed; its other fields are left as they
    // are.
    g_UserInfo.update([this](TUserInfo &u) { u.g_grade = grade; });
    g_CurSubject = quint8(subject);
    g_CurColumn = quint8(column);
    g_CurVersion = version;
    g_CurTitle.set(title);
    g_CurCourceID.set(courceId);
    g_CurFileId.set(fileId);
}

// The page is capped at 1024 pixels and centred. For example, 1920 gives page 1024 and left 448,
// while 800 gives page 800 and left 0, since the margin never goes negative.
PageColumns PageColumnsFor(int screenWidth)
{
    PageColumns c;
    c.page = std::min(screenWidth, 1024);
    c.left = std::max(0, (screenWidth - c.page) / 2);
    return c;
}

// Created on first use. The hooks in it may be left empty, and every caller here checks them
// before calling.
PaperWindowSeams &paperWindowSeams()
{
    static PaperWindowSeams seams;
    return seams;
}

namespace {

// With an owner, every preview window below it is collected, since findChildren is recursive.
// Without one, only top-level preview windows are collected. The QPointers let callers skip a
// window deleted while an earlier one was closing.
QList<QPointer<TFrmPreviewBase>> paperWindows(QObject *owner)
{
    QList<QPointer<TFrmPreviewBase>> found;
    if (owner) {
        for (TFrmPreviewBase *w : owner->findChildren<TFrmPreviewBase *>())
            found << w;
    } else {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *paper = qobject_cast<TFrmPreviewBase *>(w))
                found << paper;
    }
    return found;
}

} // namespace

bool ClosePaperWindows(QObject *owner)
{
    // The first one the student keeps open stops the others: what asked for the close stays.
    for (const QPointer<TFrmPreviewBase> &w : paperWindows(owner))
        if (w && !w->close())
            return false;
    return true;
}

// Only committed windows (PaperMode 2) are closed, and a window that refuses is simply left open.
void CloseCommittedPaperWindows(QObject *owner)
{
    for (const QPointer<TFrmPreviewBase> &w : paperWindows(owner))
        if (w && w->PaperMode == 2)
            w->close();
}

// ---------------------------------------------------------------------------------------
// Creation and layout

TFrmPreviewBase::TFrmPreviewBase(QWidget *owner, PaperFeatures features)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint),
      FFeatures(features),
      m_renderer(std::make_unique<PaperRenderer>(*this)),
      m_results(std::make_unique<PaperResults>(PaperResultsHost {rvePreview, rvs2, *m_renderer, XmlCswMemery,
          FolderName, FScores, FTestObj, typeList, testEnd, FFeatures.testFlag(PaperFeature::ShowErrorQues),
          ErrorChildQesNo, [this] { keepCommittedAttempt(); }})),
      m_answers(std::make_unique<PaperAnswers>(PaperAnswersHost {rvePreview, rvsStudentAnswer, m_handle, FScores,
          MediaPlayer1, FAllowCommit, typeList, testBegin, testEnd, [this] { waitForFiles(); }}))
{
    // The hosts built above already refer to rvePreview, the style pointers and FScores, which are
    // still empty here. The steps below fill them. With WA_DeleteOnClose set, closing the window
    // also deletes it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("预览"));
    // Together with the process id, the serial names this window's own unpack folder, so two
    // windows never share one.
    m_serial = ++g_windowSerial;
    m_handle = win::registerHandle(this);
    rvs = CreatePageStyles();
    rvs2 = CreateResultBoxStyles();
    rvsStudentAnswer = CreateStudentAnswerStyles();
    MediaPlayer1 = std::make_unique<rc::QtMediaPlayer>();
    // The order matters: buildLayout gives rvePreview the styles rvs created above, and FormCreate
    // then resets the paper state and creates FScores.
    buildImageLists();
    buildLayout();
    FormCreate();
}

TFrmPreviewBase::~TFrmPreviewBase()
{
    win::unregisterHandle(m_handle);
    // Controls of the page call back into this window; they go before its members do.
    delete rvePreview;
    rvePreview = nullptr;
    // The unpacked package is dropped before its folder is deleted.
    releasePackage();
    const QString folder = previewFolder();
    if (QDir(folder).exists())
        DeleteFolder(folder);
}

void TFrmPreviewBase::FormCreate()
{
    // Resets the paper bookkeeping. The FScores made here is the one the result and answer hosts
    // reach through their references.
    XmlCswMemery.clear();
    CswShowType = cstYaoDian;
    typeList.clear();
    testBegin.clear();
    testEnd.clear();
    FScores = std::make_unique<TDecideScores>();
    ErrorQesNo = -1;
}

// The order of adding sets the picture indices. ilChoise holds index 0 as an empty 22px circle and
// index 1 as a filled one. ilPanDuan holds 0 as an empty 32px box, 1 as a green tick and 2 as a
// red cross.
void TFrmPreviewBase::buildImageLists()
{
    auto canvas = [](int size) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        return pm;
    };
    for (int on = 0; on < 2; ++on) {
        QPixmap pm = canvas(22);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(45, 137, 239), 2));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(2, 2, 18, 18));
        if (on) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(45, 137, 239));
            p.drawEllipse(QRectF(6, 6, 10, 10));
        }
        p.end();
        ilChoise.add(pm);
    }
    for (int state = 0; state < 3; ++state) {
        QPixmap pm = canvas(32);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(120, 120, 120), 2));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(3, 3, 26, 26), 4, 4);
        if (state == 1) {
            p.setPen(QPen(QColor(0, 150, 0), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            QPainterPath tick;
            tick.moveTo(9, 16);
            tick.lineTo(14, 22);
            tick.lineTo(24, 10);
            p.drawPath(tick);
        } else if (state == 2) {
            p.setPen(QPen(QColor(210, 30, 30), 4, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(10, 10), QPointF(22, 22));
            p.drawLine(QPointF(22, 10), QPointF(10, 22));
        }
        p.end();
        ilPanDuan.add(pm);
    }
}

// Builds three columns: a left band, the page column Panel1, and a right band that takes the
// leftover width. Panel1 stacks a 76-pixel toolbar, the page and a 20-pixel strip. applyPageWidth
// later fixes the widths of the left band and the page.
void TFrmPreviewBase::buildLayout()
{
    setAutoFillBackground(true);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    Panel4 = band(this, BandColor);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel3 = band(this, BandColor);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    row->addWidget(Panel4);
    row->addWidget(Panel1);
    row->addWidget(Panel3, 1);

    auto *column = new QVBoxLayout(Panel1);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    Panel7 = band(Panel1, QColor(232, 240, 250));
    Panel7->setObjectName(QStringLiteral("Panel7"));
    Panel7->setFixedHeight(76);
    Panel6 = new QWidget(Panel1);
    Panel6->setObjectName(QStringLiteral("Panel6"));
    Panel8 = band(Panel1, BandColor);
    Panel8->setObjectName(QStringLiteral("Panel8"));
    Panel8->setFixedHeight(20);
    column->addWidget(Panel7);
    column->addWidget(Panel6, 1);
    column->addWidget(Panel8);

    auto *frame = new QVBoxLayout(Panel6);
    frame->setContentsMargins(0, 0, 0, 0);
    rvePreview = new rv::RichView(Panel6);
    rvePreview->setObjectName(QStringLiteral("rvePreview"));
    rvePreview->setStyles(rvs);
    rvePreview->setMargins(40, 60, 40, 60);
    rvePreview->setItemHintsShown(true);
    frame->addWidget(rvePreview);

    // The labels sit at absolute positions on the toolbar. Preview and print appear with
    // first-format results (showOldResultsOfPage), and commit appears when StartClock runs.
    lblPreview = toolbarLabel(Panel7, QStringLiteral("预  览"), QPoint(614, 25), 15503361, 16759296);
    lblPrint = toolbarLabel(Panel7, QStringLiteral("打  印"), QPoint(696, 25), 15503361, 16759296);
    lblCommit = toolbarLabel(Panel7, QStringLiteral("交  卷"), QPoint(807, 25), 15503361, 16759296);
    lblClose = toolbarLabel(Panel7, QStringLiteral("关  闭"), QPoint(917, 25), 90609, 571135);
    lblPreview->hide();
    lblPrint->hide();
    lblCommit->hide();
    lblCommit->setCursor(Qt::PointingHandCursor);
    lblClose->setCursor(Qt::PointingHandCursor);
    connect(lblCommit, &ClickLabel::clicked, this, [this] { win::guardEvent(this, [this] { lblCommitClick(); }); });
    connect(lblClose, &ClickLabel::clicked, this, [this] { win::guardEvent(this, [this] { lblCloseClick(); }); });
    connect(lblPreview, &ClickLabel::clicked, this, [this] { win::guardEvent(this, [this] { lblPreviewClick(); }); });
    connect(lblPrint, &ClickLabel::clicked, this, [this] { win::guardEvent(this, [this] { lblPrintClick(); }); });

    timeKaoShi = new QTimer(this);
    // Ticks once a second. Its timeout is connected only when StartClock first creates the clock.
    timeKaoShi->setInterval(1000);

    // The speaker every sound item copies.
    ImgSound = new rc::PictureControl(Panel3);
    ImgSound->setObjectName(QStringLiteral("ImgSound"));
    QPixmap speaker(28, 24);
    speaker.fill(Qt::transparent);
    {
        QPainter p(&speaker);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(45, 137, 239));
        QPolygonF body;
        body << QPointF(2, 8) << QPointF(8, 8) << QPointF(15, 2) << QPointF(15, 22) << QPointF(8, 16) << QPointF(2, 16);
        p.drawPolygon(body);
        p.setPen(QPen(QColor(45, 137, 239), 2));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(12, 6, 8, 12), -60 * 16, 120 * 16);
        p.drawArc(QRectF(12, 2, 14, 20), -60 * 16, 120 * 16);
    }
    ImgSound->setPicture(speaker);
    ImgSound->resize(speaker.size());
    // Clicks on the speaker, and on its copies, go to the answer controls.
    ImgSound->setClickHandler([this](QWidget *sender) { ImgSoundClick(sender); });
    ImgSound->hide();
}

void TFrmPreviewBase::setMediaPlayer(std::unique_ptr<rc::IMediaPlayer> player)
{
    // A null player is ignored, so the window keeps the player it already has.
    if (player)
        MediaPlayer1 = std::move(player);
}

void TFrmPreviewBase::removeStalePreviewFolders()
{
    // Windows remove their own folders; what a program that ended without closing its
    // windows left behind goes with the first package this program opens.
    static QString cleaned; // GUI thread only
    // This runs once per program folder, the first time any window prepares a package.
    if (cleaned == base::programDir())
        return;
    cleaned = base::programDir();
    // Entries named with this process's prefix are kept; all other files and folders are removed.
    // For example, with pid 1234, "w1234-2" stays while "w999-1" is deleted.
    const QString own = QStringLiteral("w%1-").arg(QCoreApplication::applicationPid());
    const QDir root(base::programDir() + QStringLiteral("/PreviewTemp"));
    for (const QString &name : root.entryList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden))
        if (!name.startsWith(own)) {
            if (QFileInfo(root.filePath(name)).isDir())
                DeleteFolder(root.filePath(name));
            else
                QFile::remove(root.filePath(name));
        }
}

void TFrmPreviewBase::waitForFiles() const
{
    // Without an unpacked package there is nothing to wait for.
    if (m_unpacked)
        m_unpacked->waitForFiles();
}

void TFrmPreviewBase::releasePackage()
{
    m_unpacked.reset();
}

const QByteArray *TFrmPreviewBase::packagePicture(const QString &folder, const QString &name) const
{
    if (!m_unpacked)
        return nullptr;
    // Backslashes become slashes before cleanPath, so "C:\a\b\" and "C:/a/b" compare equal. Bytes
    // are returned only for the package's own item folder; in every other case the result is null.
    const auto clean = [](QString f) { return QDir::cleanPath(f.replace(QLatin1Char('\\'), QLatin1Char('/'))); };
    return clean(folder) == m_unpacked->itemFolder() ? m_unpacked->find(name) : nullptr;
}

QString TFrmPreviewBase::previewFolder() const
{
    // For example, pid 1234 and serial 3 give "<program dir>/PreviewTemp/w1234-3".
    return base::programDir()
        + QStringLiteral("/PreviewTemp/w%1-%2").arg(QCoreApplication::applicationPid()).arg(m_serial);
}

void TFrmPreviewBase::applyPageWidth(int screenWidth)
{
    // The right band needs no width of its own, because its stretch factor takes the rest.
    const PageColumns c = PageColumnsFor(screenWidth);
    Panel1->setFixedWidth(c.page);
    Panel4->setFixedWidth(c.left);
    update();
}

bool TFrmPreviewBase::isTestColumn() const
{
    return IsTestColumn(m_item.column);
}

// ---------------------------------------------------------------------------------------
// Showing

void TFrmPreviewBase::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // FormShow runs only once, on the first show the program itself asks for. Spontaneous shows
    // from the window system are skipped.
    if (m_shown || event->spontaneous())
        return;
    m_shown = true;
    win::guardEvent(this, [this] { FormShow(); });
}

void TFrmPreviewBase::FormShow()
{
    // Falls back to the primary screen when the window has none yet; with no screen at all, the
    // page width below assumes 1024.
    const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    // Without a window manager nothing maximises a window: take the screen's work area.
    if (s)
        setGeometry(s->availableGeometry());
    setWindowState(windowState() | Qt::WindowMaximized);
    // The page width is based on the full screen width, not the work area taken for the geometry.
    applyPageWidth(s ? s->geometry().width() : 1024);
    // Answer boxes take the page's width when they are inserted, before the first paint.
    for (QWidget *w : {static_cast<QWidget *>(this), Panel1, Panel6})
        if (w->layout())
            w->layout()->activate();
    // After PreparePackage the item was already taken when the package was unpacked. Only an
    // unprepared window reads the globals here.
    if (!m_prepared)
        m_item = TCurrentItem::fromGlobals();
    ShowCswFile();
    CaretToEnd(*rvePreview);
    rvePreview->selectCurrentLine();
    rvePreview->scrollToTop();
}

void TFrmPreviewBase::ShowCswFile()
{
    // Any other value of ct shows nothing. Both formats are drawn with an empty error set.
    switch (ct) {
    case ctFirst:
        ShowOldPaper(CswMemery.get(), TIntSet());
        break;
    case ctSecond:
        ShowNewPaper(CswMemery.get(), TIntSet());
        break;
    }
}

// Prepares only once per window. m_prepared is set before any step can fail, so a failure sticks,
// and later calls return the same result and error text.
bool TFrmPreviewBase::PreparePackage(QString *error)
{
    if (m_prepared) {
        if (error)
            *error = m_packageError;
        return m_packageError.isEmpty();
    }
    m_prepared = true;
    auto fail = [&](const QString &why) {
        // An empty reason from the unpacker is replaced with a generic text. The reason goes to
        // the log with the package name and to the caller.
        m_packageError = why.isEmpty() ? QStringLiteral("the package could not be read") : why;
        WriteLog(QStringLiteral("error.log"), QStringLiteral("UnpackCswPackage"),
            FCurCswFileName + QStringLiteral(": ") + m_packageError);
        if (error)
            *error = m_packageError;
        return false;
    };
    if (!CswMemery || CswMemery->isEmpty())
        return fail(QStringLiteral("the package is empty"));
    const QString folder = previewFolder();
    // The order is: clear leftovers of other processes, drop any earlier package, then wipe and
    // recreate this window's folder.
    removeStalePreviewFolders();
    releasePackage();
    if (QDir(folder).exists())
        DeleteFolder(folder);
    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("cannot create the folder \"%1\"").arg(folder));
    QBuffer buffer(CswMemery.get());
    buffer.open(QIODevice::ReadOnly);
    // One pass into memory: the page reads the pictures there while the pictures and media
    // go to disk behind it; the paper XML is written beside them under the file id, where
    // the result boxes read it.
    XmlCswMemery.clear();
    auto unpacked = std::make_unique<CswUnpacked>();
    if (const CswResult r = unpacked->open(buffer, folder, XmlCswMemery); !r)
        return fail(r.error);
    m_unpacked = std::move(unpacked);
    m_item = TCurrentItem::fromGlobals();
    // For example, file id "A" gives "<folder>/A/" here, and paperXmlPath then gives
    // "<folder>/A/A.xml".
    FolderName = folder + QLatin1Char('/') + g_CurFileId.get() + QLatin1Char('/');
    if (!XmlCswMemery.isEmpty()) {
        QDir().mkpath(FolderName);
        QFile xml(FolderName + g_CurFileId.get() + QStringLiteral(".xml"));
        // A failed open and a short write both count as failures.
        if (!xml.open(QIODevice::WriteOnly | QIODevice::Truncate) || xml.write(XmlCswMemery) != XmlCswMemery.size())
            return fail(QStringLiteral("cannot write \"%1\"").arg(xml.fileName()));
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Commit and close

bool TFrmPreviewBase::CommitOldPaper()
{
    return false;
}

bool TFrmPreviewBase::CommitNewPaper()
{
    return false;
}

void TFrmPreviewBase::lblCommitClick()
{
    // The label stays disabled during the commit. The Enable guard turns it on again on every way
    // out, even when it is hidden after a successful commit.
    lblCommit->setEnabled(false);
    struct Enable {
        ClickLabel *l;
        ~Enable() { l->setEnabled(true); }
    } enableAgain {lblCommit};
    rvePreview->setFocus();
    // The clock is stopped first, so the time recorded is the time at the click.
    timeKaoShi->stop();
    // Elapsed clock time as a fraction of a day. For example, 00:15:00 is 900000 ms, which gives
    // 900000 / 86400000 ≈ 0.0104.
    const double clockDays = dtpCurTime.msecsSinceStartOfDay() / 86400000.0;
    bool committed = false;
    if (ct == ctFirst) {
        FScores->FCommitTime = QDateTime::currentDateTime();
        FScores->FCostTime = clockDays;
        // The base CommitOldPaper and CommitNewPaper return false, so only a subclass that
        // overrides them can commit.
        committed = CommitOldPaper();
    } else {
        // Kept with the attempt as soon as it is scored, inside the commit.
        if (FTestObj)
            FTestObj->testInfo.CostTime = clockDays;
        committed = CommitNewPaper();
    }
    if (committed) {
        lblCommit->hide();
        LockAnswerControls(*rvePreview);
        CaretToEnd(*rvePreview);
        rvePreview->selectCurrentLine();
        rvePreview->scrollToTop();
        // PaperMode 2 marks the paper as committed. keepCommittedAttempt and FormCloseQuery both
        // act on it.
        PaperMode = 2;
        // The weekly row may have joined the attempt since the commit kept it.
        keepAttempt();
    }
}

bool TFrmPreviewBase::keepAttempt()
{
    // Columns that are not tests have no attempt to keep, which counts as success.
    if (!IsTestColumn(m_item.column))
        return true;
    if (ct == ctFirst) {
        fillScoresWindowInfo();
        return FScores->KeepCommittedAttempt();
    }
    // A second-format window without an attempt object counts as kept.
    return !FTestObj || FTestObj->KeepCommittedAttempt();
}

void TFrmPreviewBase::keepCommittedAttempt()
{
    // Reached through the results host whenever the self-assessed score changes. Before a commit
    // there is nothing to keep.
    if (PaperMode != 2)
        return;
    writeWeekLeft(false);
    keepAttempt();
}

void TFrmPreviewBase::tellDiskRefused(bool kept)
{
    // Both callers here pass true, so the box appears only when the weekly writer reports that the
    // disk refused.
    if (!kept || (m_weekLeft && m_weekLeft->diskRefused()))
        ShowInfoBox(handle(), DiskRefusedText(), QStringLiteral("提示"));
}

bool TFrmPreviewBase::writeWeekLeft(bool join)
{
    // No pending weekly writer means nothing is left to write.
    if (!m_weekLeft)
        return true;
    // Its row may wait for another program's lock.
    const TWaitCursor wait;
    try {
        if (join)
            m_weekLeft->joinRowToAttempt();
        // When the write fails, the writer is kept, so the next close tries again.
        if (!m_weekLeft->WriteLeft())
            return false;
    } catch (const std::exception &e) {
        // An exception is only logged. The writer is then dropped and true returned as if the
        // write had succeeded.
        WriteLog(QStringLiteral("error.log"), QStringLiteral("BuildWeekErrorRecord"), QString::fromUtf8(e.what()));
    }
    m_weekLeft.reset();
    return true;
}

void TFrmPreviewBase::lblCloseClick()
{
    lblClose->setEnabled(false);
    struct Enable {
        // A QPointer, so the label is enabled again only if it still exists once close() returns.
        QPointer<ClickLabel> l;
        ~Enable()
        {
            if (l)
                l->setEnabled(true);
        }
    } enableAgain {lblClose};
    rvePreview->setFocus();
    rvePreview->format();
    // The window has no application-wide handler of its own; the main window's stay in place.
    close();
}

// ---------------------------------------------------------------------------------------
// Page and results

void TFrmPreviewBase::ShowOldPaper(QByteArray *stream, const TIntSet &errorSet)
{
    m_renderer->ShowOldPaper(stream, errorSet);
}

void TFrmPreviewBase::ShowNewPaper(QByteArray *stream, const TIntSet &)
{
    m_renderer->ShowNewPaper(stream);
}

void TFrmPreviewBase::ShowErrorListFile(const QString &fileName)
{
    m_renderer->ShowErrorListFile(fileName);
}

void TFrmPreviewBase::InsertQuestion(rv::RichView &edit, const pugi::xml_node &node)
{
    m_renderer->InsertQuestion(edit, node);
}

QString TFrmPreviewBase::paperXmlPath() const
{
    // This is the XML file PreparePackage wrote, as long as m_item.fileId matches the file id the
    // globals held then.
    return FolderName + m_item.fileId + QStringLiteral(".xml");
}

void TFrmPreviewBase::InsertOldResults(const QString &xmlFile)
{
    m_results->InsertOldResults(xmlFile);
}

void TFrmPreviewBase::InsertNewResults(const QString &xmlFile)
{
    m_results->InsertNewResults(xmlFile);
}

void TFrmPreviewBase::InsertGradeImages(rv::RichView &edit)
{
    m_results->InsertGradeImages(edit);
}

void TFrmPreviewBase::ShowScoreDigits(rv::RichView &edit, int score)
{
    m_results->ShowScoreDigits(edit, score);
}

void TFrmPreviewBase::InsertTranscriptTable(rv::RichView &edit, bool flag)
{
    m_results->InsertTranscriptTable(edit, flag);
}

void TFrmPreviewBase::FillTranscriptOld(rv::RichView &edit, bool points)
{
    m_results->FillTranscriptOld(edit, points);
}

void TFrmPreviewBase::FillTranscriptNew(rv::RichView &edit, bool points)
{
    m_results->FillTranscriptNew(edit, points);
}

// ---------------------------------------------------------------------------------------
// Answers

void TFrmPreviewBase::ShowOldResult(int)
{
    // The int argument is unused. The order is: stored answers from UserAnswerMem if present, then
    // the answers on the page, then scoring, result boxes, locking, and the ErrorQesNo question
    // selected.
    if (UserAnswerMem)
        FScores->GetUserAnswerFromStream(*UserAnswerMem);
    SyncOldUserAnswers();
    FScores->CalculateScores();
    InsertOldResults(paperXmlPath());
    LockAnswerControls(*rvePreview);
    CaretToEnd(*rvePreview);
    rvePreview->selectCurrentLine();
    rvePreview->scrollToTop();
    SelectQuestion(*rvePreview, ErrorQesNo);
}

void TFrmPreviewBase::SyncOldUserAnswers()
{
    // Tells the answer helper whether PaperMode is 1.
    m_answers->SyncOldUserAnswers(PaperMode == 1);
}

void TFrmPreviewBase::LockAnswerControls(rv::RichView &edit)
{
    // This and the handlers that follow pass straight through to m_answers.
    m_answers->LockAnswerControls(edit);
}

bool TFrmPreviewBase::CheckAllAnswered(QString &firstId)
{
    return m_answers->CheckAllAnswered(firstId);
}

void TFrmPreviewBase::SelectQuestion(rv::RichView &edit, int n)
{
    m_answers->SelectQuestion(edit, n);
}

void TFrmPreviewBase::CollectGraphLinks(rc::SimpleGraph &graph, int id)
{
    m_answers->CollectGraphLinks(graph, id);
}

void TFrmPreviewBase::RestoreGraphLinks(rc::SimpleGraph &graph, const QStringList &pairs)
{
    m_answers->RestoreGraphLinks(graph, pairs);
}

void TFrmPreviewBase::StopOtherFlash(rc::FlashControl *keep)
{
    m_answers->StopOtherFlash(keep);
}

rv::RichView *TFrmPreviewBase::InsertAnswerBox(rv::RichView &edit, const QString &name)
{
    return m_answers->InsertAnswerBox(edit, name);
}

rv::RichView *TFrmPreviewBase::InsertCollectedAnswerBox(rv::RichView &edit, const QString &name, ControlList &collector)
{
    return m_answers->InsertCollectedAnswerBox(edit, name, collector);
}

void TFrmPreviewBase::ChoiceButtonClick(QWidget *sender)
{
    m_answers->ChoiceButtonClick(sender);
}

void TFrmPreviewBase::JudgeButtonClick(QWidget *sender)
{
    m_answers->JudgeButtonClick(sender);
}

void TFrmPreviewBase::AnswerBoxChange(rv::RichView *box)
{
    m_answers->AnswerBoxChange(box);
}

void TFrmPreviewBase::GraphObjectInit(rc::SimpleGraph *graph, rc::GraphObject *object)
{
    m_answers->GraphObjectInit(graph, object);
}

void TFrmPreviewBase::ValidateLinks(rc::SimpleGraph *graph)
{
    m_answers->ValidateLinks(graph);
}

void TFrmPreviewBase::AddLinkClick(rc::SimpleGraph *graph)
{
    m_answers->AddLinkClick(graph);
}

void TFrmPreviewBase::FlashClick(QWidget *sender)
{
    m_answers->FlashClick(sender);
}

void TFrmPreviewBase::ImgSoundClick(QWidget *sender)
{
    m_answers->ImgSoundClick(sender);
}

void TFrmPreviewBase::N1Click(rc::SimpleGraph *graph)
{
    m_answers->N1Click(graph);
}

// ---------------------------------------------------------------------------------------
// Exam clock

void TFrmPreviewBase::StartClock()
{
    // The first call creates the clock on the toolbar and connects the timer once. Later calls
    // only reset it.
    if (!m_clock) {
        m_clock = std::make_unique<TExamClock>(Panel7);
        connect(timeKaoShi, &QTimer::timeout, this, [this] { timeKaoShiTimer(); });
    }
    // The count restarts at 00:00:00 on every start.
    dtpCurTime = QTime(0, 0, 0);
    m_clock->start();
    timeKaoShi->start();
    lblCommit->show();
}

void TFrmPreviewBase::timeKaoShiTimer()
{
    // Each tick adds one second, so the time counts ticks while the timer runs, not wall time.
    dtpCurTime = dtpCurTime.addMSecs(1000);
    dtpCurTimeChange();
}

void TFrmPreviewBase::dtpCurTimeChange()
{
    if (m_clock)
        m_clock->display(dtpCurTime);
}

bool TFrmPreviewBase::clockRunning() const
{
    return timeKaoShi->isActive();
}

QString TFrmPreviewBase::clockText() const
{
    return m_clock ? m_clock->text() : QString();
}

// ---------------------------------------------------------------------------------------
// Print entry

bool TFrmPreviewBase::CheckPrinter()
{
    // Any printer name reported by Qt is enough; the printer is not contacted.
    if (!QPrinterInfo::availablePrinterNames().isEmpty())
        return true;
    win::messageBox({QStringLiteral("请检查打印机连接是否正常!"), QCoreApplication::applicationName(),
        win::MbIcon::None, win::MbButtons::Ok});
    return false;
}

void TFrmPreviewBase::lblPreviewClick()
{
    if (!CheckPrinter())
        return;
    // Freed also when showing it throws.
    const std::unique_ptr<TfrmCswPrint> print = std::make_unique<TfrmCswPrint>(rvePreview, this);
    print->exec();
}

void TFrmPreviewBase::lblPrintClick()
{
    if (!CheckPrinter())
        return;
    const std::unique_ptr<TfrmCswPrint> print = std::make_unique<TfrmCswPrint>(rvePreview, this);
    // Prints straight away; unlike lblPreviewClick, no dialog is shown.
    print->PrintCsw(PMPrint);
}

void TFrmPreviewBase::closeEvent(QCloseEvent *event)
{
    // Stays false unless FormCloseQuery returns true, so the close is refused by default.
    bool closing = false;
    win::guardEvent(this, [&] { closing = FormCloseQuery(); });
    if (closing)
        event->accept();
    else
        event->ignore();
}

bool TFrmPreviewBase::FormCloseQuery()
{
    // Once a close has been accepted, or while a committed test is being stored, further close
    // events pass without the steps below.
    if (m_closing)
        return true;
    // A self-score still being typed is part of what closing saves.
    rvePreview->endCellEdit();
    const int column = m_item.column;
    // The system asked the program to stop: the window closes without a question, and a
    // committed attempt is saved but nothing that could keep the end waiting follows (the
    // upload cycle sends the result after the next start).
    const bool stopping = win::stopRequested();
    // Asks only about an uncommitted paper (PaperMode 0), never during a system stop, and not for
    // columns 1, 4, 6 or 99.
    if (PaperMode == 0 && !stopping && column != 1 && column != 4 && column != 6 && column != 99) {
        win::MessageBoxRequest ask;
        ask.text = CloseQuestion;
        ask.caption = QStringLiteral("提示");
        ask.icon = win::MbIcon::Question;
        ask.buttons = win::MbButtons::YesNo;
        if (win::messageBox(ask) != win::IdYes)
            return false;
    }
    // What lives only in this window stays with it while the disk refuses it; the student was
    // told, and the next close tries again. A stop cannot wait for room.
    const auto staysOpen = [&] {
        if (stopping || win::stopSignalled())
            return false;
        // Clearing m_closing lets the next close attempt run the full checks again.
        m_closing = false;
        return true;
    };
    // A committed non-test paper only flushes its weekly rows. If the disk refuses, the window
    // stays open, unless a stop is under way.
    if (PaperMode == 2 && !IsTestColumn(column) && !writeWeekLeft(false)) {
        if (staysOpen()) {
            tellDiskRefused(true);
            return false;
        }
    }
    if (PaperMode == 2 && IsTestColumn(column)) {
        // Set before the saving starts, so a close that arrives while events are processed below
        // passes straight through.
        m_closing = true;
        QString TestID;
        // The engines read the current item from the globals: this window's own item, not
        // whatever another window opened since.
        m_item.applyToGlobals();
        bool stored = false;
        bool weekWritten = true;
        {
            const TWaitCursor wait;
            // What a full disk kept from the weekly files goes in now, its row with the attempt,
            // which is saved only once it is whole.
            weekWritten = writeWeekLeft(true);
            // The attempt is stored only after its weekly row has been written, except during a
            // stop, when it is stored anyway.
            if (weekWritten || stopping || win::stopSignalled())
                stored = SaveCommittedAttempt(TestID);
        }
        if (!weekWritten && staysOpen()) {
            tellDiskRefused(true);
            return false;
        }
        // An attempt not stored now is on disk for the upload cycle, which stores and sends it:
        // nothing here waits on its account (another program's lock) once the box is answered,
        // nor after a stop.
        if (stopping || win::stopSignalled())
            return true;
        // If nothing was stored and no kept copy exists, the window stays open so that the attempt
        // is not lost.
        if (!stored && !committedAttemptKept() && staysOpen())
            return false;
        if (stored) {
            try {
                // Upload errors are swallowed, so the window still closes.
                UploadResults();
            } catch (...) {
            }
        }
        // The summary shows the stored rows; an attempt not stored has none to show yet.
        if (stored && column == 2) {
            const auto &create = paperWindowSeams().createGatherTestResult;
            if (std::unique_ptr<QDialog> summary = create ? create(this, TestID) : nullptr) {
                // The window fills the screen: its dim is painted over it, beneath the summary,
                // rather than by a window of its own that the stacking could put under it.
                if (!frmBackground)
                    frmBackground = new TfrmBackground(TfrmBackground::OverOwner {}, this);
                BackgroundScope background(frmBackground);
                summary->exec();
            }
        }
        // The caller window and the main window are told to refresh. The main window gets the same
        // message with 2 and then with 1, and the events are run before closing.
        win::postMessage(CallFormHandle, WM_REFRESHSHOW, 0, 0);
        win::postMessage(g_MainHandle.load(), WM_REFRESHUNCOMPLETE, 2, 0);
        win::postMessage(g_MainHandle.load(), WM_REFRESHUNCOMPLETE, 1, 0);
        QCoreApplication::processEvents();
    }
    m_closing = true;
    return true;
}

bool TFrmPreviewBase::committedAttemptKept() const
{
    // As with keepAttempt, a second-format window without an attempt object counts as kept.
    if (ct == ctFirst)
        return FScores->CommittedAttemptKept();
    return !FTestObj || FTestObj->CommittedAttemptKept();
}

bool TFrmPreviewBase::SaveCommittedAttempt(QString &TestID)
{
    if (ct == ctFirst) {
        fillScoresWindowInfo();
        // TestID is filled by the scores object. The second format copies it from the attempt only
        // after a successful save.
        return FScores->SavePaperResult(TestID);
    }
    if (!FTestObj || !FTestObj->SavePaperResult())
        return false;
    TestID = FTestObj->testInfo.TestID;
    return true;
}

void TFrmPreviewBase::fillScoresWindowInfo()
{
    // This window's own item, as the globals hold it once applied, whatever another window
    // opened since.
    TPaperItem &item = FScores->WindowInfo.Item;
    // The user id still comes from the globals; the item fields come from this window's own item.
    item.userId = g_CurUserId.get();
    item.grade = m_item.grade;
    item.subject = m_item.subject;
    item.column = m_item.column;
    item.version = m_item.version;
    item.title = m_item.title;
    FScores->WindowInfo.FCurCswFileName = FCurCswFileName;
    FScores->WindowInfo.FileId = FileId;
    FScores->WindowInfo.DuiZhengXiaYao = DuiZhengXiaYao;
}

void TFrmPreviewBase::UploadResults()
{
    // No upload is made without a network or when g_PreGrade is 1.
    if (!CheckNetworkAvailable() || g_UserInfo.get().g_PreGrade == 1)
        return;
    const auto &create = paperWindowSeams().createShowProgress;
    // The progress widget is optional and is deleted on return.
    std::unique_ptr<QWidget> progress = create ? create(this) : nullptr;
    if (progress)
        progress->show();
    TDownloadCenter center(m_handle, false);
    IDownload = &center;
    struct Clear {
        TDownloadCenter *&p;
        ~Clear() { p = nullptr; }
    } clear {IDownload};
    center.Upload();
    center.UploadPaper();
}

void TFrmPreviewBase::ShowStoredOldPaper()
{
    // The qualified call skips subclass overrides, so the page is drawn with the stored
    // error-question record even where a subclass shows it differently.
    TFrmPreviewBase::ShowOldPaper(CswMemery.get(), DuiZhengXiaYao.ErrorQesRec);
    showOldResultsOfPage();
}

void TFrmPreviewBase::showOldResultsOfPage()
{
    FScores->WindowInfo.Item = TPaperItem::fromGlobals();
    // Without the standard answers no results are inserted, and the preview and print labels stay
    // hidden.
    if (!FScores->GetStandardAnswer(XmlCswMemery, DuiZhengXiaYao.ErrorQesRec)) {
        ShowInfoBox(handle(), QStringLiteral("读取试卷标准答案失败，请重试"), QStringLiteral("提示"));
        return;
    }
    ShowOldResult(0);
    lblPreview->show();
    lblPrint->show();
}

bool TFrmPreviewBase::ShowStoredNewPaper(const QString &testId)
{
    TFrmPreviewBase::ShowNewPaper(CswMemery.get(), TIntSet());
    // The base renderer is what creates FTestObj; if it has none, there is nothing to review.
    if (!FTestObj)
        return false;
    FTestObj->testInfo.TestID = testId;
    // The order is: the answers on the page are read into the attempt, the attempt is reviewed,
    // the reviewed state is written back to the controls, and then the result boxes are added.
    m_answers->controls().Read(*FTestObj);
    FTestObj->ReviewTest();
    m_answers->controls().Write(*FTestObj);
    InsertNewResults(paperXmlPath());
    // Unlike the first-format path, the caret goes to the start of the page.
    CaretToStart(*rvePreview);
    return true;
}
