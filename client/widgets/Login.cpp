/*
 * Builds and runs the frameless login dialog. buildComponents places fixed-position widgets over a
 * background picture, drawing the pictures in code when their files are missing, and FormCreate
 * fills name, password and photo from the most recently remembered user. A login click starts a
 * TLoginThread with the window's registered handle; the result returns as a WM_LOGINRESULT
 * message, which event passes to WMLoginResult to re-enable the inputs and either accept the
 * dialog or show the reason. The register page opener is a process-wide function guarded by its
 * own mutex.
 */
#include "client/widgets/Login.h"

#include "client/data/Common.h"
#include "client/data/DM.h"
#include "client/data/Global.h"
#include "client/data/WindowMessages.h"
#include "client/remote/LoginThread.h"
#include "client/widgets/CommonImage.h"
#include "client/widgets/FormPicture.h"
#include "client/widgets/ImageControl.h"
#include "platform/base/PathText.h"
#include "platform/base/ProgramDir.h"
#include "platform/win/MessageBox.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QStyle>

#include <algorithm>

namespace {

constexpr int kWidth = 484;
constexpr int kHeight = 340;
constexpr int kCorner = 12; // elliptic corners of 12 x 12 pixels

const QColor kLoginColour(1, 144, 236);
const QColor kLoginHover(0, 186, 255);
const QColor kRegisterColour(241, 97, 1);
const QColor kRegisterHover(255, 182, 8);
const QColor kStateColour(51, 20, 222);
const QColor kOutline(128, 128, 128);

// Guards g_registerOpener, which setRegisterPageOpener may replace from any thread.
QMutex g_openerMutex;
TFrmLogin::RegisterPageOpener g_registerOpener;

QFont formFont(const char *family, int px, bool bold = false)
{
    QFont f(QString::fromUtf8(family));
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

void setColours(QWidget *w, const QColor &background, const QColor &text)
{
    // A label paints its palette's window colour only with auto-fill on; the hover handlers call
    // this again to swap the colours.
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, background);
    pal.setColor(QPalette::WindowText, text);
    w->setPalette(pal);
}

// The form's pictures lie under "pic\form\login\"; a missing one is drawn here instead, so
// the dialog stays usable in a folder without them.
QImage designPicture(const QString &name)
{
    QFile f(base::programPath(QStringLiteral("pic\\form\\login\\") + name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    QImage image = decodeFormPicture(bytes);
    // A second try with Qt's own format guess when the kind-specific decode gives nothing; a file
    // that cannot be opened gives a null image.
    if (image.isNull())
        image = QImage::fromData(bytes);
    return image;
}

QImage drawnBackground()
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 0, kHeight);
    g.setColorAt(0, QColor(255, 255, 255));
    g.setColorAt(1, QColor(226, 239, 250));
    p.fillRect(image.rect(), g);
    // A 92-pixel band at the top, in the login button's blue, behind the logo and the close cross.
    p.fillRect(QRect(0, 0, kWidth, 92), QColor(1, 144, 236));
    return image;
}

QImage drawnLogo()
{
    // The size of Image1, so the stretched picture is shown unscaled.
    QImage image(200, 63, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::white);
    p.setFont(formFont("黑体", 26, true));
    p.drawText(image.rect(), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("学生登录"));
    return image;
}

QImage drawnClose()
{
    // The size of Image4; the two strokes cross between points inset about 12 pixels from the
    // corners.
    QImage image(40, 39, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(12, 12), QPointF(28, 27));
    p.drawLine(QPointF(28, 12), QPointF(12, 27));
    return image;
}

QImage pictureOr(const QString &name, QImage (*drawn)())
{
    const QImage image = designPicture(name);
    return image.isNull() ? drawn() : image;
}

// The grey outline of the window's rounded shape, drawn over every child.
class FrameOutline : public QWidget {
public:
    explicit FrameOutline(QWidget *parent) : QWidget(parent)
    {
        // Clicks pass through to the widgets below, and only the outline is painted over them.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(QPen(kOutline, 1, Qt::SolidLine));
        p.setBrush(Qt::NoBrush);
        // The rectangle is one pixel smaller so the 1-pixel pen stays inside the widget; the
        // radius, 6, matches the window mask.
        p.drawRoundedRect(QRectF(0, 0, width() - 1, height() - 1), kCorner / 2.0, kCorner / 2.0);
    }
};

} // namespace

// ---------------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------------

TFrmLogin::TFrmLogin(QWidget *parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    // Registered before anything can start a login, since the login thread posts its result to
    // this handle.
    m_handle = win::registerHandle(this);
    buildComponents();
    // After buildComponents, because it fills the widgets built there.
    FormCreate();
}

TFrmLogin::~TFrmLogin()
{
    // A running attempt posts to a handle that is gone: nothing happens.
    win::unregisterHandle(m_handle);
}

TFrmLogin::RegisterPageOpener TFrmLogin::setRegisterPageOpener(RegisterPageOpener opener)
{
    QMutexLocker lock(&g_openerMutex);
    // The previous opener is handed back so a caller can restore it.
    RegisterPageOpener previous = std::move(g_registerOpener);
    g_registerOpener = std::move(opener);
    return previous;
}

void TFrmLogin::buildComponents()
{
    setFixedSize(kWidth, kHeight);
    setFont(formFont("微软雅黑", 13));
    setWindowTitle(QGuiApplication::applicationDisplayName());

    // Created first, so every later child is stacked above the background.
    Image2 = new ImageControl(this);
    Image2->setGeometry(0, 0, kWidth, kHeight);
    Image2->setStretch(true);
    Image2->setPicture(pictureOr(QStringLiteral("background.jpg"), drawnBackground));

    Image1 = new ImageControl(this);
    Image1->setGeometry(30, 15, 200, 63);
    Image1->setStretch(true);
    Image1->setPicture(pictureOr(QStringLiteral("logo.png"), drawnLogo));

    Label1 = new QLabel(QStringLiteral("用户名"), this);
    Label1->setGeometry(88, 137, 70, 27);
    Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label2 = new QLabel(QStringLiteral("密   码"), this);
    Label2->setGeometry(88, 181, 70, 27);
    Label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    EdtUsname = new QLineEdit(this);
    EdtUsname->setGeometry(168, 137, 193, 27);
    EdtUsname->setMaxLength(20);
    EdtPWD = new QLineEdit(this);
    EdtPWD->setGeometry(168, 181, 193, 27);
    EdtPWD->setMaxLength(20);
    EdtPWD->setEchoMode(QLineEdit::Password);
    EdtPWD->setStyleSheet(QStringLiteral("lineedit-password-character: 9679;")); // "●"
    QFont bold = font();
    bold.setBold(true);
    EdtPWD->setFont(bold);
    // The dialog's eventFilter handles Enter in both edits.
    EdtUsname->installEventFilter(this);
    EdtPWD->installEventFilter(this);

    chckbxRem = new QCheckBox(this);
    // The design's 13 x 13 cuts off the right and bottom of an indicator the style draws larger.
    const QStyle *style = chckbxRem->style();
    chckbxRem->setGeometry(168, 230, std::max(13, style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, chckbxRem)),
        std::max(13, style->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, chckbxRem)));
    RzLabel1 = new ClickLabel(QStringLiteral("记住密码"), this);
    RzLabel1->setGeometry(186, 226, 70, 20);
    RzLabel1->setStyleSheet(QStringLiteral("color: navy;"));
    RzLabel1->setCursor(Qt::PointingHandCursor);
    connect(RzLabel1, &ClickLabel::clicked, this, &TFrmLogin::RzLabel1Click);

    lblLogin = new ClickLabel(QStringLiteral("登  录"), this);
    lblLogin->setGeometry(187, 279, 125, 35);
    lblLogin->setAlignment(Qt::AlignCenter);
    lblLogin->setFont(formFont("黑体", 16, true));
    setColours(lblLogin, kLoginColour, Qt::white);
    lblLogin->setCursor(Qt::PointingHandCursor);
    connect(lblLogin, &ClickLabel::clicked, this, &TFrmLogin::BtnLoginClick);
    // Entering and leaving the label swap between the hover and normal colours.
    connect(lblLogin, &ClickLabel::entered, this, [this] { setColours(lblLogin, kLoginHover, Qt::white); });
    connect(lblLogin, &ClickLabel::left, this, [this] { setColours(lblLogin, kLoginColour, Qt::white); });

    lblRegister = new ClickLabel(QStringLiteral("注  册"), this);
    lblRegister->setGeometry(260, 279, 125, 35);
    lblRegister->setAlignment(Qt::AlignCenter);
    lblRegister->setFont(formFont("黑体", 16, true));
    setColours(lblRegister, kRegisterColour, Qt::white);
    lblRegister->setCursor(Qt::PointingHandCursor);
    lblRegister->setVisible(false); // nothing shows it
    connect(lblRegister, &ClickLabel::clicked, this, &TFrmLogin::lblRegisterClick);
    connect(lblRegister, &ClickLabel::entered, this, [this] { setColours(lblRegister, kRegisterHover, Qt::white); });
    connect(lblRegister, &ClickLabel::left, this, [this] { setColours(lblRegister, kRegisterColour, Qt::white); });

    lblLoginState = new QLabel(this);
    lblLoginState->setGeometry(19, 258, 160, 18);
    lblLoginState->setFont(formFont("微软雅黑", 12, true));
    QPalette statePalette = lblLoginState->palette();
    statePalette.setColor(QPalette::WindowText, kStateColour);
    lblLoginState->setPalette(statePalette);
    // The state label and the photo start hidden; the timer shows the label.
    lblLoginState->setVisible(false);

    imgPhoto = new ImageControl(this);
    imgPhoto->setGeometry(8, 237, 95, 95);
    imgPhoto->setStretch(true);
    imgPhoto->setVisible(false);

    Image4 = new ClickLabel(QString(), this);
    Image4->setGeometry(424, 15, 40, 39);
    Image4->setScaledContents(true);
    Image4->setPixmap(QPixmap::fromImage(pictureOr(QStringLiteral("close.png"), drawnClose)));
    Image4->setCursor(Qt::PointingHandCursor);
    connect(Image4, &ClickLabel::clicked, this, &TFrmLogin::Image4Click);

    // Each 200 ms tick shows one more character of the waiting text.
    tmrLoginState.setInterval(200);
    connect(&tmrLoginState, &QTimer::timeout, this, &TFrmLogin::tmrLoginStateTimer);

    // Created last and raised, so the outline is drawn over every other child.
    auto *outline = new FrameOutline(this);
    outline->setGeometry(0, 0, kWidth, kHeight);
    outline->raise();

    setTabOrder(EdtUsname, EdtPWD);
    setTabOrder(EdtPWD, chckbxRem);
}

void TFrmLogin::FormCreate()
{
    bool remembered = false;
    if (frmDM) {
        // The shared connection is locked while the query runs; with no frmDM nothing is
        // remembered and the else branch runs.
        QMutexLocker lock(&frmDM->con1Lock());
        remembered = adsUser.open(frmDM->con1,
                         QStringLiteral("select * from UserInfo where RememberPassword=1 order by ID DESC LIMIT 1"))
            && !adsUser.isEmpty();
    }
    if (remembered) {
        adsUser.first();
        EdtUsname->setText(adsUser.field(QStringLiteral("UserId")).asString());
        EdtPWD->setText(adsUser.field(QStringLiteral("password")).asString());
        const int sex = adsUser.field(QStringLiteral("sex")).asInteger();
        // The sex goes into g_UserInfo as soon as a user is remembered.
        g_UserInfo.update([sex](TUserInfo &u) { u.g_sex = sex; });
        chckbxRem->setChecked(adsUser.field(QStringLiteral("RememberPassword")).asInteger() == 1);
        // The query returns only rows with RememberPassword=1, so the box ends up checked and the
        // password kept.
        if (!chckbxRem->isChecked())
            EdtPWD->clear();
        const QString photoName = adsUser.field(QStringLiteral("photoName")).asString();
        // A stored photo path is relative to the program folder; when it is empty or the file is
        // missing, the default photo's folder and base name are used with "1.jpg" when Sex is 1
        // and "0.jpg" otherwise.
        QString photo = photoName.isEmpty() ? QString() : base::programPath(photoName);
        if (photo.isEmpty() || !QFileInfo(photo).isFile()) {
            const QString defaultPhoto = adsUser.field(QStringLiteral("defaultPhotoName")).asString();
            photo = base::programPath(base::pathFolder(defaultPhoto) + base::pathBaseName(defaultPhoto)
                + (adsUser.field(QStringLiteral("Sex")).asInteger() == 1 ? QStringLiteral("1.jpg")
                                                                         : QStringLiteral("0.jpg")));
        }
        LoadImageToTImage(photo, imgPhoto);
    } else {
        // The page items of the flash pictures show this head until someone is remembered.
        const QString from = base::programPath(QStringLiteral("pic\\tou.jpg"));
        if (QFileInfo(from).isFile()) {
            const QString to = base::programPath(QStringLiteral("swf\\img\\tou.jpg"));
            QDir().mkpath(QFileInfo(to).absolutePath());
            // QFile::copy does not overwrite an existing file, so the old copy is removed first;
            // the target folder is created if needed.
            QFile::remove(to);
            QFile::copy(from, to);
        }
    }
    // The record set is needed only while the form fills.
    adsUser.close();
    // The waiting text starts again at its first character.
    LoginWait = 0;
}

void TFrmLogin::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // Runs on every show, after the base class, so the window is centred and masked each time.
    FormShow();
}

void TFrmLogin::FormShow()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // Centred on the primary screen's whole geometry; with no screen the position is left as
        // it is.
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, width(), height()), kCorner / 2.0, kCorner / 2.0);
    // The rounded path is flattened to a polygon for the mask, so the area outside the corners is
    // cut out of the window and takes no clicks.
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
    EdtUsname->setFocus();
}

bool TFrmLogin::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(e);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (watched == EdtUsname) {
                // Enter in the user name moves on, which by the tab order is the password.
                focusNextChild();
                return true;
            }
            if (watched == EdtPWD) {
                // Enter in the password logs in; returning true keeps the key from reaching the
                // dialog.
                BtnLoginClick();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, e);
}

void TFrmLogin::BtnLoginClick()
{
    // A second click while an attempt runs does nothing; lblLogin stays enabled, so this flag is
    // what stops it.
    if (FLoginState)
        return;
    setResult(0);
    // Both fields are checked trimmed, so spaces alone count as empty; focus goes back to the
    // field at fault.
    if (EdtUsname->text().trimmed().isEmpty()) {
        ShowInfoBox(m_handle, QStringLiteral("用户名不能为空！"), QStringLiteral("提示"));
        EdtUsname->setFocus();
        return;
    }
    if (EdtPWD->text().trimmed().isEmpty()) {
        ShowInfoBox(m_handle, QStringLiteral("密码不能为空！"), QStringLiteral("提示"));
        EdtPWD->setFocus();
        return;
    }
    tmrLoginState.start();
    FLoginState = true;
    // The password is sent in lower case and untrimmed, the user name as typed; the thread reports
    // to m_handle.
    new TLoginThread(m_handle, EdtUsname->text(), EdtPWD->text().toLower(), chckbxRem->isChecked());
    setInputsEnabled(false);
}

void TFrmLogin::setInputsEnabled(bool on)
{
    EdtUsname->setEnabled(on);
    EdtPWD->setEnabled(on);
    chckbxRem->setEnabled(on);
    RzLabel1->setEnabled(on);
    // lblLogin is left out; FLoginState keeps it from starting a second attempt.
    lblRegister->setEnabled(on);
}

void TFrmLogin::tmrLoginStateTimer()
{
    const int n = LoginWait;
    LoginWait = n + 1;
    // Trace with a four-character text: the ticks show 1, 2, 3 and 4 characters; after the fourth
    // LoginWait is -1, so the next tick shows left(0), nothing, and the cycle starts again at one
    // character. repaint draws it at once instead of at the next paint event.
    lblLoginState->setText(loginStateText().left(n + 1));
    lblLoginState->repaint();
    if (LoginWait >= loginStateText().size())
        LoginWait = -1;
    lblLoginState->setVisible(true);
}

bool TFrmLogin::event(QEvent *e)
{
    if (e->type() == win::MessageEvent::eventType()) {
        const auto *m = static_cast<win::MessageEvent *>(e);
        if (m->msg == WM_LOGINRESULT) {
            // The result code travels in wParam.
            WMLoginResult(static_cast<int>(static_cast<qintptr>(m->wParam)));
            return true;
        }
    }
    return QDialog::event(e);
}

void TFrmLogin::WMLoginResult(int result)
{
    // Inputs, state label and timer are restored for every result before it is handled.
    setInputsEnabled(true);
    lblLoginState->clear();
    FLoginState = false;
    tmrLoginState.stop();
    const QString hint = QStringLiteral("提示");
    switch (result) {
    case 0:
        // The trimmed name becomes the current user before accept closes the dialog.
        g_CurUserId.set(EdtUsname->text().trimmed());
        accept();
        break;
    case 1:
        ShowInfoBox(m_handle, QStringLiteral("连接服务器失败,请检查网络连接是否正常！"), hint);
        break;
    case -5:
        ShowInfoBox(m_handle, QStringLiteral("用户角色错误，请用学生账号登录！"), hint);
        break;
    case -4:
        ShowInfoBox(m_handle, QStringLiteral("该账号未激活！"), hint);
        break;
    case -3:
        ShowInfoBox(m_handle, QStringLiteral("该账号已被冻结！"), QStringLiteral("警告"));
        break;
    case -2:
        ShowInfoBox(m_handle, QStringLiteral("用户名或密码错误，请重新输入!"), hint);
        EdtUsname->setFocus();
        break;
    default:
        break; // 3, 4, ...: the dialog stays open for another attempt
    }
}

void TFrmLogin::RzLabel1Click()
{
    // Clicks on the label toggle the box only while the inputs are enabled.
    if (RzLabel1->isEnabled())
        chckbxRem->setChecked(!chckbxRem->isChecked());
}

void TFrmLogin::Image4Click()
{
    // The close cross rejects the dialog.
    reject();
}

void TFrmLogin::lblRegisterClick()
{
    if (!CheckNetworkAvailable()) {
        win::appMessageBox(QStringLiteral("请检查网络连接!"));
        return;
    }
    RegisterPageOpener opener;
    {
        QMutexLocker lock(&g_openerMutex);
        // Copied under the lock and called outside it, so the opener may itself call
        // setRegisterPageOpener without blocking on the mutex.
        opener = g_registerOpener;
    }
    if (opener)
        opener(this);
}
