#pragma once

#include "client/data/Global.h"
#include "client/shell/ClickImage.h"
#include "client/widgets/ClickLabel.h"
#include "platform/win/ExceptionHook.h"
#include "platform/win/Messages.h"

#include <QLabel>
#include <QPointer>
#include <QSize>
#include <QTimer>
#include <QWidget>

#include <array>
#include <optional>

class ImageControl;
class StretchedPicture;
class TShowFrameBase;
class TfrmBackground;
class QDialog;

// System commands the main window answers (restore and minimise requests).
constexpr unsigned WM_SYSCOMMAND = 0x0112;
constexpr quintptr SC_MINIMIZE = 0xF020;
constexpr quintptr SC_RESTORE = 0xF120;

// One count badge: a picture with a centred count on it.
struct Badge {
    ClickImage *img = nullptr;
    ClickLabel *lbl = nullptr;
    int tile = 0; // the tile it sits on and opens
};

// The client's main window: nine tiles, badges, the student's name and photo, links to the
// platform's pages and the close picture; it owns the sign-in flow, the cycle timers and the
// client's window messages.
class TfrmMain : public QWidget {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget *parent = nullptr);
    // The components alone, nothing started: start-up builds them while the database key is
    // still being derived, and calls start() once the data services exist.
    struct ComponentsOnly { };
    explicit TfrmMain(ComponentsOnly, QWidget *parent = nullptr);
    ~TfrmMain() override;

    // The rest of the construction: the single-instance check, the start-up update, the
    // exception hook.
    void start();
    // For a window shown before the database opens, once this process holds the single-
    // instance lock: the steps that need no data (exception hook, main-window handle) run
    // now, start() runs the others later, and the sign-in the show step arms waits for it.
    void startWithoutData();

    win::Handle handle() const { return m_handle; }

    // The screen the layout is made for; the primary screen unless set (tests).
    void setScreenSize(QSize size) { m_screenOverride = size; }
    QSize screenSize() const;

    // True when another client already ran: the box was shown and nothing else started.
    bool isSecondInstance() const { return m_secondInstance; }
    bool isSignedIn() const { return m_signedIn; }
    TShowFrameBase *tile(int sortNo) const; // 1..9, nullptr before the layout
    const Badge *badgeForKind(TSynType kind) const;
    TfrmBackground *background() const { return frmBackground; }

    // Handlers, public so the other windows of the client can call them as they did.
    void tmrAutoDownLoadKejianTimer();
    void tmrUploadDownLoadTimer();
    void lblLoginClick();
    void imgMesClick();

    // Design components.
    StretchedPicture *Image1 = nullptr; // background picture
    ClickImage *imgQkxx = nullptr; // logo
    ClickImage *imgClose = nullptr;
    QWidget *pnlleft = nullptr;
    QWidget *pnlright = nullptr;
    QWidget *pnlPhoto = nullptr;
    ImageControl *imgPhoto = nullptr;
    ClickLabel *lblName = nullptr;
    // Beside the name: opens the to-do summary.
    ClickImage *imgMes = nullptr;
    ClickLabel *lblMes = nullptr;
    ClickImage *ImgCloudSpace = nullptr;
    ClickLabel *LblCloudSpace = nullptr;
    ClickImage *ImgClassNet = nullptr;
    ClickLabel *LblClassNet = nullptr;
    ClickImage *ImgSchoolSocial = nullptr;
    ClickLabel *LblSchoolSocial = nullptr;
    Badge Kejian, Paper, Homework, TeacherReply, RecommandRead, ClassNotice;
    QTimer Timer1;
    QTimer tmrAutoDownLoadKejian;
    QTimer tmrUploadDownLoad;

    // The nine tiles, in SortNo order, created by the layout.
    std::array<QPointer<TShowFrameBase>, 9> tiles;

protected:
    bool event(QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    void AfterConstruction();
    void FormCreate();
    void FormShow();
    void buildComponents();
    // What stays hidden until sign-in (the links, the badges) is built by start(), after the
    // first window; their texts would load the Chinese fonts the first window does not need.
    void buildHiddenComponents();
    void Timer1Timer();
    void OnLoginMessage();
    void AfterLogin();
    void DowithWorkMessage(quintptr tile);
    void OnRefreshHead();
    void OnRefreshUnComplete(quintptr kind);
    void OnRestoreForm(quintptr command);
    void ApplicationException(const QString &className, const QString &message);
    void LblCloudSpaceClick();
    void LblClassNetClick();
    void LblSchoolSocialClick();
    void imgCloseClick();
    // Ends the program; false when an open paper window stays open.
    bool endProgram();
    void imgCloseMouseEnter();
    void imgCloseMouseLeave();
    void lblNameClick() { }
    void loadClosePicture(const char *name);
    void placeNameAndLinks();
    void placeNameTop();
    void openWebPage(const QString &url, const QString &caption);
    void runModal(QDialog *form, bool overBackground);
    TfrmBackground *ensureBackground();
    void reportError(const QString &message);
    Badge *badgeFor(quintptr kind);

    win::Handle m_handle = 0;
    win::ScopedExceptionHook m_exceptionHook;
    TfrmBackground *frmBackground = nullptr;
    std::optional<QSize> m_screenOverride;
    bool m_secondInstance = false;
    bool m_shown = false;
    bool m_signedIn = false;
    bool m_loginOpen = false;
    bool m_tileFormOpen = false;
    bool m_waitingForData = false; // shown before start(): nothing may reach the database
    bool m_signInHeld = false; // the show step's sign-in timer, armed by start()
};

extern TfrmMain *frmMain;

// g_PreGrade for a grade: 1, 2, 3 and 7 -> 3; 4 to 6 -> 4; 9 to 14 -> 2; 15 -> 1; any other
// grade keeps `current`.
int PreGradeFor(int grade, int current);
