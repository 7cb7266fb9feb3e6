#pragma once

#include <QDialog>

#include <memory>

class ClickLabel;
class QLabel;

namespace web {
class IWebView;
}

// A full-screen window with a title band and an embedded web page. The browser is created
// when the window first shows, never before.
class WebPageForm : public QDialog {
    Q_OBJECT
public:
    // icon: the band's picture under "pic\form\".
    WebPageForm(QWidget *owner, const QString &icon);
    ~WebPageForm() override;

    void FormCreate();
    void imgCloseClick() { close(); }

    // Opens the address in the embedded browser, creating it first when needed.
    void navigate(const QString &url);
    web::IWebView *WebBrowser() const { return m_web.get(); }

    QLabel *bandLabel() const { return m_band; }
    QLabel *Image1;
    ClickLabel *imgClose;

protected:
    QLabel *m_band;

private:
    bool ensureBrowser();

    QWidget *m_bandPanel;
    QWidget *m_pageArea;
    QLabel *m_error = nullptr;
    std::unique_ptr<web::IWebView> m_web;
};
