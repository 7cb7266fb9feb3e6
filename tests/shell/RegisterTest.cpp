/*
 * Tests the sign-up window against a fake web view that the web view factory hands to the form.
 * The first test checks the two page variants and the exit page. The second test checks that right
 * presses inside the page are swallowed, and that the form hides only on arriving at the exact
 * exit address. The fake records each navigation, and arrive lets the test report a finished load
 * at any URL. The factory has to be set before the form is built and reset after it is destroyed.
 */
#include "client/shell/Register.h"
#include "platform/webview/WebView.h"
#include "tests/support/ShellFixtures.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <gtest/gtest.h>

using namespace shell_testing;

// --- sign-up page ----------------------------------------------------------------------------

namespace {

class FakeRegisterView : public web::IWebView {
public:
    // The outer widget is what the form embeds. Its child, inner, stands in for the page content,
    // so presses can be sent to a widget inside the view.
    explicit FakeRegisterView(QWidget *parent) : m_widget(new QWidget(parent)), inner(new QWidget(m_widget)) { }
    QWidget *widget() override { return m_widget; }
    void navigate(const QString &url) override
    {
        m_url = url;
        navigated << url;
    }
    QString url() const override { return m_url; }
    QString title() const override { return QString(); }
    void arrive(const QString &url)
    {
        // The URL is set before onLoadFinished, so whatever handles the load reads the new
        // address.
        m_url = url;
        onLoadFinished(true);
    }

    QWidget *m_widget;
    QWidget *inner;
    QString m_url;
    QStringList navigated;
};

} // namespace

TEST(RegisterTest, AddressesOfBothVariantsAndTheExitPage)
{
    // When the flag is true, the second page name is used. The query TV_UserType=5001 is added in
    // both cases.
    EXPECT_EQ(TFrmRegister::registerAddress("http://h:8/", "reg.aspx", "touch.aspx", false),
        QStringLiteral("http://h:8/reg.aspx?TV_UserType=5001"));
    EXPECT_EQ(TFrmRegister::registerAddress("http://h:8/", "reg.aspx", "touch.aspx", true),
        QStringLiteral("http://h:8/touch.aspx?TV_UserType=5001"));
    EXPECT_EQ(TFrmRegister::exitAddress("http://h:8/web/"), QStringLiteral("http://h:8/vq/reg/exitRegister"));
}

TEST(RegisterTest, ClosesOnTheExitPageAndSwallowsRightClicksInThePage)
{
    FakeRegisterView *view = nullptr;
    // The factory hands out ownership and keeps a raw pointer, so the test can reach the view the
    // form builds. That view is created while the form is being constructed.
    web::setWebViewFactory([&](QWidget *parent) {
        auto v = std::make_unique<FakeRegisterView>(parent);
        view = v.get();
        return v;
    });
    {
        TFrmRegister form;
        ASSERT_TRUE(view);
        EXPECT_TRUE(view->navigated.value(0).endsWith(QStringLiteral("?TV_UserType=5001")));
        form.show();
        processPending();
        // The press goes through qApp->notify, so application-wide event filters see it as they
        // would a real click.
        const auto press = [](QWidget *w, Qt::MouseButton b) {
            QMouseEvent e(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), b, b, Qt::NoModifier);
            return qApp->notify(w, &e) && e.isAccepted();
        };
        struct Probe : QWidget {
            using QWidget::QWidget;
            int presses = 0;
            void mousePressEvent(QMouseEvent *) override { ++presses; }
        };
        auto *inside = new Probe(view->inner);
        auto *outside = new Probe(&form);
        press(inside, Qt::RightButton);
        press(inside, Qt::LeftButton);
        press(outside, Qt::RightButton);
        EXPECT_EQ(inside->presses, 1); // only the left press reached the page
        // A right press outside the page still arrives, so only the page's presses are filtered.
        EXPECT_EQ(outside->presses, 1);

        // The exit path followed by a query string is not enough to close the form.
        view->arrive(QStringLiteral("/vq/reg/exitRegister?x=1"));
        EXPECT_TRUE(form.isVisible());
        view->arrive(TFrmRegister::exitAddress(QString()));
        EXPECT_FALSE(form.isVisible());
    }
    // Resets the factory so later tests get real views and no factory keeps pointing at the
    // destroyed fake.
    web::setWebViewFactory({});
}
