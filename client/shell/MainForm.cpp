#include "client/shell/MainForm.h"

#include "client/browse/PlatformPages.h"
#include "client/data/Common.h"
#include "client/data/DM.h"
#include "client/data/WindowMessages.h"
#include "client/papermodel/PendingAttempt.h"
#include "client/papers/PreviewBaseFrm.h"
#include "client/shell/ApplicationTitle.h"
#include "client/shell/MainFormSeams.h"
#include "client/shell/ShowFrameBase.h"
#include "client/shell/SingleInstance.h"
#include "client/shell/StretchedPicture.h"
#include "client/shell/TileLayout.h"
#include "client/widgets/Background.h"
#include "client/widgets/CommonImage.h"
#include "client/widgets/FormLook.h"
#include "client/widgets/FormPicture.h"
#include "client/widgets/ImageControl.h"
#include "platform/base/Clock.h"
#include "platform/base/PathText.h"
#include "platform/base/ProgramDir.h"
#include "platform/db/Recordset.h"
#include "platform/db/SqlText.h"
#include "platform/win/Application.h"
#include "platform/win/WorkerThreads.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>

#include <utility>

TfrmMain *frmMain = nullptr;

namespace {

constexpr int kBadgeSize = 31;

// A picture the form keeps as part of its design; the program ships it under
// "pic\form\main\". One that is missing leaves its control empty.
QImage designPicture(const char *name)
{
    return loadFormPicture(formPicturePath(QStringLiteral("main\\") + QString::fromUtf8(name)), nullptr);
}

// Marks a flag for as long as it lives.
class FlagScope {
public:
    explicit FlagScope(bool &flag) : m_flag(flag) { m_flag = true; }
    ~FlagScope() { m_flag = false; }

private:
    bool &m_flag;
};

} // namespace

// ---------------------------------------------------------------------------------------

int PreGradeFor(int grade, int current)
{
    switch (grade) {
    case 1:
    case 2:
    case 3:
    case 7:
        return 3;
    case 4:
    case 5:
    case 6:
        return 4;
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
        return 2;
    case 15:
        return 1;
    default:
        return current;
    }
}

TfrmMain::TfrmMain(QWidget *parent) : TfrmMain(ComponentsOnly {}, parent)
{
    start();
}

TfrmMain::TfrmMain(ComponentsOnly, QWidget *parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    frmMain = this;
    m_handle = win::registerHandle(this);
    buildComponents();
}

void TfrmMain::start()
{
    buildHiddenComponents();
    AfterConstruction();
}

void TfrmMain::startWithoutData()
{
    m_waitingForData = true;
    FormCreate();
}

TfrmMain::~TfrmMain()
{
    m_exceptionHook.remove();
    if (g_MainHandle == m_handle)
        g_MainHandle = 0;
    if (frmMain == this)
        frmMain = nullptr;
}

void TfrmMain::buildComponents()
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("墨岚舟全科学习软件"));
    setFont(look::font(QStringLiteral("黑体"), 13));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    const QSize screen = screenSize();
    setGeometry(QRect(QPoint(0, 0), screen));
    setWindowState(Qt::WindowFullScreen);

    Image1 = new StretchedPicture(this);
    Image1->setGeometry(rect());
    Image1->setFile(formPicturePath(QStringLiteral("main\\background.jpg")));

    pnlleft = look::colourPanel(this, look::tcolor(look::kBandColour));
    pnlright = look::colourPanel(this, look::tcolor(look::kBandColour));

    // The show step sizes the pictures. A label shown before it has a size of its own is
    // measured for its text, which would load the window's font before anything shows text.
    imgQkxx = new ClickImage(this);
    imgQkxx->resize(0, 0);

    pnlPhoto = new QFrame(this);
    static_cast<QFrame *>(pnlPhoto)->setFrameShape(QFrame::Box);
    pnlPhoto->resize(60, 60);
    pnlPhoto->hide();
    imgPhoto = new ImageControl(pnlPhoto);
    imgPhoto->setStretch(true);
    imgPhoto->setGeometry(1, 1, 58, 58);
    imgPhoto->hide();

    lblName = new ClickLabel(QString(), this);
    lblName->setFont(look::font(QStringLiteral("微软雅黑"), 15, true));
    lblName->setCursor(Qt::PointingHandCursor);
    lblName->hide();
    connect(lblName, &ClickLabel::clicked, this, [this] { lblNameClick(); });

    imgClose = new ClickImage(this);
    imgClose->resize(0, 0);
    imgClose->setCursor(Qt::PointingHandCursor);
    connect(imgClose, &ClickImage::clicked, this, [this] { win::guardEvent(this, [this] { imgCloseClick(); }); });
    connect(imgClose, &ClickImage::entered, this, [this] { win::guardEvent(this, [this] { imgCloseMouseEnter(); }); });
    connect(imgClose, &ClickImage::left, this, [this] { win::guardEvent(this, [this] { imgCloseMouseLeave(); }); });

    Timer1.setInterval(100);
    tmrAutoDownLoadKejian.setInterval(200);
    tmrUploadDownLoad.setInterval(30000);
    connect(&Timer1, &QTimer::timeout, this, [this] { win::guardEvent(this, [this] { Timer1Timer(); }); });
    connect(&tmrAutoDownLoadKejian, &QTimer::timeout, this,
        [this] { win::guardEvent(this, [this] { tmrAutoDownLoadKejianTimer(); }); });
    connect(&tmrUploadDownLoad, &QTimer::timeout, this,
        [this] { win::guardEvent(this, [this] { tmrUploadDownLoadTimer(); }); });
}

void TfrmMain::buildHiddenComponents()
{
    if (Kejian.img)
        return;
    auto link = [this](ClickImage *&img, ClickLabel *&lbl, const char *picture, const QString &text,
                    void (TfrmMain::*handler)()) {
        img = new ClickImage(this);
        img->setPicture(designPicture(picture));
        img->setCursor(Qt::PointingHandCursor);
        img->hide();
        lbl = new ClickLabel(text, this);
        lbl->setCursor(Qt::PointingHandCursor);
        lbl->adjustSize();
        lbl->hide();
        auto run = [this, handler] { win::guardEvent(this, [this, handler] { (this->*handler)(); }); };
        connect(img, &ClickImage::clicked, this, run);
        connect(lbl, &ClickLabel::clicked, this, run);
    };
    link(imgMes, lblMes, "todo.png", QStringLiteral("待办事项"), &TfrmMain::imgMesClick);
    link(ImgCloudSpace, LblCloudSpace, "cloudspace.png", QStringLiteral("云空间"), &TfrmMain::LblCloudSpaceClick);
    link(ImgClassNet, LblClassNet, "classnet.png", QStringLiteral("班级网"), &TfrmMain::LblClassNetClick);
    link(ImgSchoolSocial, LblSchoolSocial, "schoolsocial.png", QStringLiteral("学校社区"),
        &TfrmMain::LblSchoolSocialClick);

    const QImage badge = designPicture("badge.png");
    auto makeBadge = [&](Badge &b, int tile, const char *name) {
        b.tile = tile;
        b.img = new ClickImage(this);
        b.img->setObjectName(QStringLiteral("img") + QLatin1String(name));
        b.img->setScaledContents(true);
        b.img->setPicture(badge);
        b.img->resize(kBadgeSize, kBadgeSize);
        b.img->setCursor(Qt::PointingHandCursor);
        b.img->hide();
        b.lbl = new ClickLabel(QString(), this);
        b.lbl->setObjectName(QStringLiteral("lbl") + QLatin1String(name));
        b.lbl->setAlignment(Qt::AlignCenter);
        b.lbl->setAttribute(Qt::WA_TranslucentBackground);
        b.lbl->setFont(look::font(QStringLiteral("黑体"), 13, true));
        b.lbl->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
        b.lbl->setCursor(Qt::PointingHandCursor);
        b.lbl->hide();
        // Every badge opens the form of the tile it sits on.
        auto open = [this, tile] {
            win::guardEvent(this, [this, tile] { win::postMessage(m_handle, WM_WORKMESSAGE, quintptr(tile)); });
        };
        connect(b.img, &ClickImage::clicked, this, open);
        connect(b.lbl, &ClickLabel::clicked, this, open);
    };
    makeBadge(Kejian, 3, "Kejian");
    makeBadge(Paper, 2, "Paper");
    makeBadge(Homework, 1, "Homework");
    makeBadge(TeacherReply, 8, "TeacherReply");
    makeBadge(RecommandRead, 6, "RecommandRead");
    makeBadge(ClassNotice, 9, "ClassNotice");
}

void TfrmMain::AfterConstruction()
{
    if (!SingleInstance::acquire(QString::fromUtf8(kApplicationTitle))) {
        m_secondInstance = true;
        ShowInfoBox(0, QStringLiteral("程序正在运行"), QStringLiteral("提示"));
        win::requestTerminate();
        return;
    }
    if (const auto &update = mainFormSeams().startupUpdate)
        update();
    const QString newUpdate = base::programPath(QStringLiteral("NewUpdate.exe"));
    if (QFileInfo(newUpdate).isFile())
        QProcess::startDetached(newUpdate, {}); // the outcome is not examined
    if (!m_waitingForData) {
        FormCreate();
        return;
    }
    m_waitingForData = false;
    // A program asked to end signs nobody in: it ends when the message loop first runs.
    if (std::exchange(m_signInHeld, false) && !win::terminateRequested() && !win::stopSignalled())
        Timer1.start();
}

void TfrmMain::FormCreate()
{
    m_exceptionHook.install([this](const QString &cls, const QString &msg) { ApplicationException(cls, msg); });
    g_MainHandle = m_handle;
}

QSize TfrmMain::screenSize() const
{
    if (m_screenOverride)
        return *m_screenOverride;
    if (QScreen *s = QGuiApplication::primaryScreen())
        return s->size();
    return {};
}

TShowFrameBase *TfrmMain::tile(int sortNo) const
{
    if (sortNo < 1 || sortNo > int(tiles.size()))
        return nullptr;
    return tiles[size_t(sortNo - 1)].data();
}

Badge *TfrmMain::badgeFor(quintptr kind)
{
    switch (kind) {
    case STKejian:
        return &Kejian;
    case STPaper:
        return &Paper;
    case STHomework:
        return &Homework;
    case STTeacherReply:
        return &TeacherReply;
    case STReCommandReading:
        return &RecommandRead;
    case STClassNotice:
        return &ClassNotice;
    default:
        return nullptr;
    }
}

const Badge *TfrmMain::badgeForKind(TSynType kind) const
{
    return const_cast<TfrmMain *>(this)->badgeFor(quintptr(kind));
}

// ---------------------------------------------------------------------------------------
// Events

bool TfrmMain::event(QEvent *e)
{
    if (e->type() != win::MessageEvent::eventType())
        return QWidget::event(e);
    const auto *m = static_cast<win::MessageEvent *>(e);
    win::guardEvent(this, [this, m] {
        switch (m->msg) {
        case WM_WORKMESSAGE:
            DowithWorkMessage(m->wParam);
            break;
        case WM_LOGINMESSAGE:
            OnLoginMessage();
            break;
        case WM_REFRESHHEAD:
            OnRefreshHead();
            break;
        case WM_REFRESHUNCOMPLETE:
            OnRefreshUnComplete(m->wParam);
            break;
        case WM_SYSCOMMAND:
            OnRestoreForm(m->wParam);
            break;
        default:
            break;
        }
    });
    return true;
}

void TfrmMain::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (m_shown || e->spontaneous())
        return;
    m_shown = true;
    win::guardEvent(this, [this] { FormShow(); });
}

void TfrmMain::closeEvent(QCloseEvent *e)
{
    // No confirmation of its own: any close request of the main window ends the program.
    e->setAccepted(endProgram());
}

bool TfrmMain::endProgram()
{
    // Paper windows still open close first, through their own close: a committed attempt is
    // saved and sent; an unfinished test the student keeps open keeps the program running.
    // When the system stopped the program they close without asking.
    if (!ClosePaperWindows())
        return false;
    win::requestTerminate();
    return true;
}

void TfrmMain::endAtSystemRequest()
{
    Timer1.stop();
    tmrAutoDownLoadKejian.stop();
    tmrUploadDownLoad.stop();
    // A running cycle winds down after its current step while the rest ends.
    win::interruptAllWorkers();
    // What runs in a loop (a form, a box, the sign-in dialog) finishes before anything
    // closes: an attempt being committed is committed, and is saved by the close.
    win::endEventLoops();
}

void TfrmMain::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    if (e->type() != QEvent::WindowStateChange)
        return;
    // Restored from the task bar: back to the full screen the layout was made for.
    const auto *change = static_cast<QWindowStateChangeEvent *>(e);
    if ((change->oldState() & Qt::WindowMinimized) && !isMinimized() && !(windowState() & Qt::WindowFullScreen))
        setWindowState(Qt::WindowFullScreen);
}

// ---------------------------------------------------------------------------------------
// Show step and sign-in

void TfrmMain::FormShow()
{
    const QSize screen = screenSize();
    setGeometry(QRect(QPoint(0, 0), screen));
    Image1->setGeometry(rect());
    Image1->lower();
    QString error;
    TCreateUI ui(screen);
    const TMainScreenParts parts {this, m_handle, &tiles, pnlleft, pnlright, pnlPhoto, lblName, imgQkxx, imgClose};
    if (!ui.CreateUI(parts, &error)) {
        if (!error.isEmpty())
            reportError(error);
        return;
    }
    Timer1.setSingleShot(true);
    if (m_waitingForData)
        m_signInHeld = true;
    else
        Timer1.start();
}

void TfrmMain::Timer1Timer()
{
    Timer1.stop();
    QCoreApplication::processEvents();
    win::postMessage(m_handle, WM_LOGINMESSAGE, 0);
}

void TfrmMain::OnLoginMessage()
{
    lblLoginClick();
}

void TfrmMain::lblLoginClick()
{
    // A click on a window shown before the database opens: the sign-in comes by itself.
    if (m_waitingForData)
        return;
    // A queued second request (the start timer and a tile click) must not stack a second
    // dialog, and once signed in there is nothing left to sign in to.
    if (m_signedIn || m_loginOpen)
        return;
    const auto &create = mainFormSeams().createLoginDialog;
    std::unique_ptr<QDialog> dialog = create ? create() : nullptr;
    if (!dialog)
        return;
    int result = QDialog::Rejected;
    {
        FlagScope open(m_loginOpen);
        BackgroundScope background(ensureBackground());
        result = dialog->exec();
    }
    dialog.reset();
    if (result != QDialog::Accepted)
        return;

    m_signedIn = true;
    for (const auto &t : tiles) {
        if (t)
            t->setState(ffsWork);
    }
    pnlPhoto->show(); // the photo would not show inside a hidden panel
    imgPhoto->show();
    lblName->show();
    for (QWidget *w : {static_cast<QWidget *>(imgMes), static_cast<QWidget *>(lblMes),
             static_cast<QWidget *>(ImgCloudSpace), static_cast<QWidget *>(LblCloudSpace),
             static_cast<QWidget *>(ImgClassNet), static_cast<QWidget *>(LblClassNet),
             static_cast<QWidget *>(ImgSchoolSocial), static_cast<QWidget *>(LblSchoolSocial)})
        w->show();
    imgClose->hide();
    imgClose->show();
    imgClose->raise();
    lblName->setText(g_UserInfo.get().g_UserName);
    placeNameAndLinks();
    AfterLogin();
}

void TfrmMain::placeNameTop()
{
    lblName->adjustSize();
    lblName->move(lblName->x(), RoundHalfEven(pnlPhoto->height() - lblName->height(), 2) + pnlPhoto->y());
}

void TfrmMain::placeNameAndLinks()
{
    placeNameTop();
    lblName->move(pnlPhoto->x() + pnlPhoto->width() + 10, lblName->y());
    struct Step {
        QWidget *w;
        int gap;
    };
    QWidget *prev = lblName;
    for (const Step &s : {Step {ImgCloudSpace, 20}, Step {LblCloudSpace, 5}, Step {ImgClassNet, 20},
             Step {LblClassNet, 5}, Step {ImgSchoolSocial, 20}, Step {LblSchoolSocial, 5}}) {
        s.w->move(prev->x() + prev->width() + s.gap, lblName->y());
        prev = s.w;
    }
    // The to-do opener takes the name's line left of the photo, in the room the layout keeps
    // after the logo: right of the name the links already reach the close picture on the
    // smaller screens.
    lblMes->move(pnlPhoto->x() - 20 - lblMes->width(), lblName->y());
    imgMes->move(lblMes->x() - 5 - imgMes->width(), lblName->y());
}

void TfrmMain::AfterLogin()
{
    g_UserInfo.update([](TUserInfo &u) { u.g_PreGrade = PreGradeFor(u.g_grade, u.g_PreGrade); });
    tmrUploadDownLoad.start();
    tmrAutoDownLoadKejian.start();
    win::postMessage(m_handle, WM_REFRESHHEAD, 0);
    // An attempt left unsaved by the last run (a lock, a full disk, a stop, a crash) is stored
    // and sent by an upload cycle now rather than at the timer.
    if (HasPendingAttempts(g_CurUserId.get()))
        tmrUploadDownLoadTimer();
}

// ---------------------------------------------------------------------------------------
// Timers

void TfrmMain::tmrAutoDownLoadKejianTimer()
{
    // A cycle that ended switches its timer on again; a program that is ending starts none.
    if (win::terminateRequested())
        return;
    tmrAutoDownLoadKejian.stop();
    tmrAutoDownLoadKejian.setInterval(60000);
    if (const auto &start = mainFormSeams().startDownloadCycle)
        start(&tmrAutoDownLoadKejian);
}

void TfrmMain::tmrUploadDownLoadTimer()
{
    if (win::terminateRequested())
        return;
    if (const auto &start = mainFormSeams().startUploadCycle)
        start(&tmrUploadDownLoad);
}

// ---------------------------------------------------------------------------------------
// Message handlers

void TfrmMain::OnRefreshHead()
{
    if (!frmDM) {
        reportError(QStringLiteral("The data module does not exist."));
        return;
    }
    db::Recordset rs;
    if (!rs.open(frmDM->con1,
            QStringLiteral("select * from UserInfo where UserId=%1").arg(db::sqlQuoted(g_CurUserId.get())))) {
        reportError(rs.lastError());
        return;
    }
    if (!rs.isEmpty()) {
        QString path = base::programPath(rs.field(QStringLiteral("photoName")).asString());
        if (!QFileInfo(path).isFile()) {
            QString folder, name;
            const QString defaultPhoto = rs.field(QStringLiteral("defaultPhotoName")).asString();
            folder = base::pathFolder(defaultPhoto);
            name = base::pathBaseName(defaultPhoto);
            name
                += rs.field(QStringLiteral("Sex")).asInteger() == 1 ? QStringLiteral("1.jpg") : QStringLiteral("0.jpg");
            path = base::programPath(folder + name);
        }
        LoadImageToTImage(path, imgPhoto); // an unreadable photo leaves the picture as it was
    }
    lblName->setText(g_UserInfo.get().g_UserName);
    placeNameTop();
}

void TfrmMain::OnRefreshUnComplete(quintptr kind)
{
    Badge *b = badgeFor(kind);
    if (!b)
        return;
    const QDateTime today(base::now().date(), QTime(0, 0));
    int count = 0;
    if (const auto &counter = mainFormSeams().unCompleteCounter) {
        QString error;
        const std::optional<int> n = counter->count(static_cast<TSynType>(kind), today, today.addDays(1), &error);
        if (!n) {
            reportError(error);
            return;
        }
        count = *n;
    }
    if (count <= 0) {
        b->img->hide();
        b->lbl->hide();
        return;
    }
    TShowFrameBase *t = tile(b->tile);
    if (!t)
        return;
    b->lbl->setText(QString::number(count));
    b->lbl->adjustSize();
    b->img->move(t->x() + t->width() - 20, t->y() - 10);
    b->lbl->move(RoundHalfEven(b->img->width() - b->lbl->width(), 2) + b->img->x(), b->img->y() + 8);
    b->img->show();
    b->lbl->show();
    b->img->raise();
    b->lbl->raise();
    // A badge counted behind an open form stays under the dim.
    if (frmBackground && frmBackground->isVisible())
        frmBackground->raise();
}

void TfrmMain::DowithWorkMessage(quintptr tileNo)
{
    if (m_waitingForData)
        return;
    // Two clicks queued before the first is handled: the second must not open, nor later
    // free, a form over the one that is open.
    if (m_tileFormOpen)
        return;
    if (tileNo == 9) {
        openWebPage(PlatformPages::passportPageUrl(g_Token.get(), PlatformPages::resourceSiteTarget()),
            PlatformPages::pageCaption(QStringLiteral("资源网")));
        return;
    }
    if (tileNo < 1 || tileNo > 8)
        return;
    const auto &create = mainFormSeams().createTileForm;
    if (!create)
        return;
    // The material lists (1 to 3) are full-screen themselves and have no owner.
    const bool list = tileNo <= 3;
    std::unique_ptr<QDialog> form = create(int(tileNo), list ? nullptr : this);
    if (form)
        runModal(form.get(), !list);
}

void TfrmMain::imgMesClick()
{
    if (m_tileFormOpen)
        return;
    const auto &create = mainFormSeams().createTileForm;
    std::unique_ptr<QDialog> form = create ? create(kUncompleteTaskForm, nullptr) : nullptr;
    if (form)
        runModal(form.get(), true);
}

void TfrmMain::runModal(QDialog *form, bool overBackground)
{
    FlagScope open(m_tileFormOpen);
    BackgroundScope background(overBackground ? ensureBackground() : nullptr);
    form->exec();
}

void TfrmMain::openWebPage(const QString &url, const QString &caption)
{
    if (m_tileFormOpen)
        return;
    const auto &create = mainFormSeams().createWebPageForm;
    std::unique_ptr<QDialog> form = create ? create(this, url, caption) : nullptr;
    if (form)
        runModal(form.get(), true);
}

void TfrmMain::OnRestoreForm(quintptr command)
{
    if (command == SC_RESTORE) {
        setWindowState(Qt::WindowFullScreen);
        show();
        raise();
        activateWindow();
    } else if (command == SC_MINIMIZE) {
        showMinimized();
    }
}

// ---------------------------------------------------------------------------------------
// Links and close picture

void TfrmMain::LblCloudSpaceClick()
{
    openWebPage(
        PlatformPages::passportPageUrl(g_Token.get(), PlatformPages::cloudSpaceTarget(g_UserInfo.get().g_UserId)),
        PlatformPages::pageCaption(QStringLiteral("云空间")));
}

void TfrmMain::LblClassNetClick()
{
    openWebPage(PlatformPages::passportPageUrl(g_Token.get(), PlatformPages::classNetTarget()),
        PlatformPages::pageCaption(QStringLiteral("班级网")));
}

void TfrmMain::LblSchoolSocialClick()
{
    if (m_tileFormOpen)
        return;
    FlagScope open(m_tileFormOpen);
    // Shown before the lookup, which blocks for up to its time-out, and kept for the page.
    BackgroundScope background(ensureBackground());
    QString error;
    const std::optional<QString> domain = PlatformPages::LookupSchoolDomain(g_UserInfo.get().g_UserId, &error);
    if (!domain) {
        reportError(error);
        return;
    }
    const auto &create = mainFormSeams().createWebPageForm;
    std::unique_ptr<QDialog> form = create
        ? create(this, PlatformPages::passportPageUrl(g_Token.get(), PlatformPages::schoolSocialTarget(*domain)),
            PlatformPages::pageCaption(QStringLiteral("学校社区")))
        : nullptr;
    if (form)
        form->exec();
}

void TfrmMain::imgCloseClick()
{
    endProgram();
}

void TfrmMain::loadClosePicture(const char *name)
{
    TCreateUI ui(screenSize());
    ui.Fsr = ui.GetScreenRatio();
    if (ui.Fsr == SRUndefine)
        return;
    QString error;
    const QImage picture = loadFormPicture(ui.picture(QString::fromUtf8(name)), &error);
    if (picture.isNull()) {
        reportError(error);
        return;
    }
    imgClose->setPicture(picture);
}

void TfrmMain::imgCloseMouseEnter()
{
    loadClosePicture("关闭2.png");
}

void TfrmMain::imgCloseMouseLeave()
{
    loadClosePicture("关闭.png");
}

// ---------------------------------------------------------------------------------------

TfrmBackground *TfrmMain::ensureBackground()
{
    // The window fills the screen, so its dim is painted over it rather than by a window.
    if (!frmBackground)
        frmBackground = new TfrmBackground(TfrmBackground::OverOwner {}, this);
    return frmBackground;
}

void TfrmMain::reportError(const QString &message)
{
    win::reportException(QString::fromLatin1(metaObject()->className()), message);
}

void TfrmMain::ApplicationException(const QString &className, const QString &message)
{
    // Errors that reach the loop are logged only; the student sees nothing.
    WriteLog(QStringLiteral("error.log"), QStringLiteral("SystemException"),
        QStringLiteral("ClassName: ") + className + QStringLiteral("\r\nException:") + message);
}
