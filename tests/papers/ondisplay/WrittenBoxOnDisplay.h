#pragma once

// A paper window with a written-answer box, on an X server of the test program's own, with
// the caret in the box: what the server's keyboard and pointer send arrives as a student's
// would, and the answer the window collects from the box can be read.

#include "tests/papers/PaperWindowFixture.h"

#include "platform/base/Ansi.h"
#include "platform/richview/RichView.h"
#include "tests/support/XDisplay.h"

#include <QProcessEnvironment>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <memory>

namespace written_box {

inline testing_support::XDisplay *g_display = nullptr;

inline const char *WrittenPaper = R"(<paper grade="9" subject="3" category="2" Colume="2" CourceID="c" Title="作答">
<q id="1" type="5" level="1" difficulty="1" import="1" point="2" zkg="2"><txt StyleNo="0">写一段话</txt></q>
</paper>)";

constexpr int kWaitMs = 30000;

// Counts the key presses that reach a widget, so a test knows when keys sent through the
// server have all arrived.
struct KeyCounter : QObject {
    int presses = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::KeyPress)
            ++presses;
        return false;
    }
};

class AnswerBoxOnDisplay : public paper_test::PaperWindowTest {
protected:
    void SetUp() override
    {
        if (!g_display)
            GTEST_SKIP() << "no X server of the test's own (Xvfb)";
        PaperWindowTest::SetUp();
        w = openKind(cstBaseTest, paper_test::makePackage(QStringLiteral("k"), 2, WrittenPaper), ctFirst, 2);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        window = quint32(w->winId());
        for (int i = 0; i < w->page()->document().itemCount(); ++i)
            if (auto *b = qobject_cast<rv::RichView *>(w->page()->document().itemControl(i)))
                box = b;
        ASSERT_TRUE(box);
        ASSERT_EQ(box->objectName(), QStringLiteral("UserAnswer"));
        box->installEventFilter(&keys);
        // The window gets the keyboard from the server, then a click puts the caret in the box.
        ASSERT_TRUE(g_display->type(window, ""));
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->isActiveWindow(); }, kWaitMs));
        w->page()->scrollToItem(w->page()->document().findControl(box));
        ASSERT_TRUE(g_display->click(window, box->mapTo(w, QPoint(box->width() / 2, box->height() / 2))));
        ASSERT_TRUE(QTest::qWaitFor([&] { return box->hasFocus(); }, kWaitMs));
    }

    // Keys through the server; returns once the box has had them all.
    void typeThrough(const QByteArray &typed)
    {
        const int before = keys.presses;
        ASSERT_TRUE(g_display->type(window, typed));
        ASSERT_TRUE(QTest::qWaitFor([&] { return keys.presses >= before + typed.size(); }, kWaitMs))
            << keys.presses - before << " of " << typed.size() << " keys arrived";
    }
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(box, Qt::Key(k), mods); }
    // The window point of a caret position on the box's first line, from the font it shows.
    QPoint onFirstLine(int offset) const
    {
        const QRect r = box->layout().caretRect({0, offset});
        return box->viewport()->mapTo(w, r.center() - QPoint(0, box->scrollPosition()));
    }
    QString collected()
    {
        TDecideScores &s = w->scores();
        TQestionAnswerStru q;
        q.qid = QStringLiteral("1");
        q.qtype = 5;
        q.qzkg = QStringLiteral("2");
        s.StdAnswer.clear();
        s.StdAnswer.qPAnswer << q;
        s.StdAnswer.qNum = 1;
        w->SyncOldUserAnswers();
        for (const TQestionAnswerStru &a : s.UserAnswer.qPAnswer)
            for (const TAnswer &sub : a.qAnswer)
                if (a.qid == q.qid && sub.qstream)
                    return base::fromGb18030(*sub.qstream);
        return {};
    }
    bool caretInPageView() const
    {
        const rv::RichView *page = w->page();
        const QRect caret = box->caretViewportRect();
        const QRect shown(box->viewport()->mapTo(page->viewport(), caret.topLeft()), caret.size());
        return page->viewport()->rect().contains(shown);
    }

    TFrmPreviewBase *w = nullptr;
    rv::RichView *box = nullptr;
    quint32 window = 0;
    KeyCounter keys;
};

inline bool listingTests(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0)
            return true;
    return false;
}

// Starts the X server and points this process at it, before the application that connects
// to it as it starts; null (with the reason on standard error) when it did not start. A
// program in a session bus of its own keeps it; any other gets none.
inline std::unique_ptr<testing_support::XDisplay> startDisplay(const QString &runtimeDir, bool keepSessionBus)
{
    auto display = std::make_unique<testing_support::XDisplay>();
    if (display->name().isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(display->error()));
        return nullptr;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    display->addTo(env, runtimeDir);
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("XAUTHORITY");
    for (const char *name : {"DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"})
        if (!keepSessionBus || std::strcmp(name, "DBUS_SESSION_BUS_ADDRESS") != 0)
            qputenv(name, env.value(QString::fromLatin1(name)).toLocal8Bit());
    g_display = display.get();
    return display;
}

} // namespace written_box
