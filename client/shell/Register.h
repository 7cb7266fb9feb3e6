#pragma once

#include <QDialog>

#include <memory>

namespace web {
class IWebView;
}

// The platform's sign-up page in an embedded browser, maximised. It closes itself when the
// site reaches its exit page; right clicks inside the page are swallowed (no context menu).
class TFrmRegister : public QDialog {
    Q_OBJECT
public:
    explicit TFrmRegister(QWidget *owner = nullptr);
    ~TFrmRegister() override;

    void FormCreate();
    void ShowRegPage();
    void WebBrowser1DocumentComplete();

    // The sign-up address: the touch variant's page when the touch marker is present.
    static QString registerAddress(
        const QString &webServer, const QString &urlRegister, const QString &urlRegisterTouch, bool touch);
    // The exit page on the registration host.
    static QString exitAddress(const QString &webServer);

    web::IWebView *WebBrowser1() const { return m_web.get(); }

protected:
    // The application-wide filter, in force while the form exists.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool MyMessage(QObject *watched, QEvent *event) const;

    std::unique_ptr<web::IWebView> m_web;
    QString m_exit;
};
