#pragma once

#include "client/widgets/ClickLabel.h"
#include "platform/db/Recordset.h"
#include "platform/win/Messages.h"

#include <QDialog>
#include <QLabel>
#include <QTimer>

#include <functional>

class ImageControl;
class QCheckBox;
class QLineEdit;

// The sign-in dialog: borderless, rounded, 484 x 340. The check against the platform runs on
// a TLoginThread while the dialog keeps answering and animates a wait text; the thread's
// WM_LOGINRESULT closes the dialog with Accepted on success (g_CurUserId then holds the
// trimmed user name) or shows why the sign-in failed. The close picture rejects it.
class TFrmLogin : public QDialog {
    Q_OBJECT
public:
    explicit TFrmLogin(QWidget *parent = nullptr);
    ~TFrmLogin() override;

    win::Handle handle() const { return m_handle; }
    bool isWaiting() const { return FLoginState; }

    // The sign-up page, opened modally by the (hidden) sign-up button when the machine is
    // online. Nothing by default. Returns the opener it replaced.
    using RegisterPageOpener = std::function<void(QWidget *owner)>;
    static RegisterPageOpener setRegisterPageOpener(RegisterPageOpener opener);

    // The wait text, shown one more character per timer step.
    static QString loginStateText() { return QStringLiteral("正在登录，请稍侯"); }

    // Handlers, public so the tests can drive them as the controls do.
    void BtnLoginClick();
    void RzLabel1Click();
    void Image4Click();
    void lblRegisterClick();
    void tmrLoginStateTimer();

    // Design components.
    ImageControl *Image2 = nullptr; // background
    ImageControl *Image1 = nullptr; // logo
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *EdtUsname = nullptr;
    QLineEdit *EdtPWD = nullptr;
    QCheckBox *chckbxRem = nullptr;
    ClickLabel *RzLabel1 = nullptr;
    ClickLabel *lblLogin = nullptr;
    ClickLabel *lblRegister = nullptr;
    QLabel *lblLoginState = nullptr;
    ImageControl *imgPhoto = nullptr;
    ClickLabel *Image4 = nullptr; // close picture
    db::Recordset adsUser;
    QTimer tmrLoginState;

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void buildComponents();
    void FormCreate();
    void FormShow();
    void WMLoginResult(int result);
    void setInputsEnabled(bool on);

    win::Handle m_handle = 0;
    bool FLoginState = false;
    int LoginWait = 0;
};
