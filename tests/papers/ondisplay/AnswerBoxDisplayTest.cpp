// The written-answer box of a paper window on a real X server: typed through the server's
// keyboard, clicked through its pointer, cut and pasted through its clipboard, and the answer
// the window collects from it.

#include "tests/papers/PaperWindowFixture.h"

#include "platform/base/Ansi.h"
#include "platform/base/XmlText.h"
#include "platform/richview/RichView.h"
#include "platform/richview/TextBox.h"
#include "platform/richview/TextEditor.h"
#include "platform/winui/Translations.h"
#include "tests/support/XDisplay.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocumentFragment>

#include <cstring>

using namespace paper_test;

namespace {

testing_support::XDisplay *g_display = nullptr;

const char *WrittenPaper = R"(<paper grade="9" subject="3" category="2" Colume="2" CourceID="c" Title="作答">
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

class AnswerBoxOnDisplay : public PaperWindowTest {
protected:
    void SetUp() override
    {
        if (!g_display)
            GTEST_SKIP() << "no X server of the test's own (Xvfb)";
        PaperWindowTest::SetUp();
        w = openKind(cstBaseTest, makePackage(QStringLiteral("k"), 2, WrittenPaper), ctFirst, 2);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        window = quint32(w->winId());
        for (int i = 0; i < w->page()->document().itemCount(); ++i)
            if (auto *b = qobject_cast<rv::TextBox *>(w->page()->document().itemControl(i)))
                box = b;
        ASSERT_TRUE(box);
        ASSERT_EQ(box->objectName(), QStringLiteral("UserAnswer"));
        editor = box->editor();
        ASSERT_TRUE(editor);
        editor->installEventFilter(&keys);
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
    // The window point of a caret position, from the font the box shows.
    QPoint at(int position) const { return editor->mapTo(w, editor->positionRect(position).center()); }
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
    rv::TextBox *box = nullptr;
    rv::TextEditor *editor = nullptr;
    quint32 window = 0;
    KeyCounter keys;
};

} // namespace

TEST_F(AnswerBoxOnDisplay, EditsCutsPastesAndUndoesAsADesktopTextBox)
{
    typeThrough("abc def\rghi");
    EXPECT_EQ(box->editor()->text(), "abc def\nghi");

    // Up to the first line, its end, and the word before selected.
    key(Qt::Key_Up);
    EXPECT_LE(box->editor()->caret(), 7);
    key(Qt::Key_End);
    key(Qt::Key_Left, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(box->editor()->textCursor().selection().toPlainText(), "def");
    key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(box->editor()->text(), "abc \nghi");
    EXPECT_EQ(QApplication::clipboard()->text(), "def");
    key(Qt::Key_End, Qt::ControlModifier);
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(box->editor()->text(), "abc \nghidef");
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(box->editor()->text(), "abc \nghi");

    // What XML cannot carry is left out of a paste.
    QApplication::clipboard()->setText(QString::fromUtf8("P\x0bQ\x01R"));
    key(Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(box->editor()->text(), "abc \nghiPQR");
    const QString answer = collected();
    EXPECT_EQ(answer, "abc \r\nghiPQR");
    EXPECT_EQ(answer, box->document().plainText());
    EXPECT_TRUE(base::isXmlText(answer));
}

TEST_F(AnswerBoxOnDisplay, EveryCharacterArrivesWholeInTheCollectedAnswer)
{
    // Committed by the input method as a student's answer holds them, then edited by keys.
    const QString name = QStringLiteral("张\U00020000三");
    const QString rest = QStringLiteral("\U0001F600e\u0301\U0001F469\u200D\U0001F469\u200D\U0001F467");
    for (const QString &part : {name, rest}) {
        QInputMethodEvent commit;
        commit.setCommitString(part);
        QApplication::sendEvent(editor, &commit);
    }
    typeThrough("x");
    key(Qt::Key_Left);
    key(Qt::Key_Left);
    key(Qt::Key_Backspace); // the accented e, whole
    key(Qt::Key_Home);
    key(Qt::Key_Right);
    key(Qt::Key_Delete); // the CJK character outside the BMP, whole
    key(Qt::Key_Right);
    key(Qt::Key_Return);
    const QString shown = QStringLiteral("张三\n\U0001F600\U0001F469\u200D\U0001F469\u200D\U0001F467x");
    EXPECT_EQ(box->editor()->text(), shown);
    const QString answer = collected();
    EXPECT_EQ(answer, QString(shown).replace('\n', "\r\n"));
    EXPECT_TRUE(base::isXmlText(answer));
}

TEST_F(AnswerBoxOnDisplay, MouseSelectsByDragAndDoubleClick)
{
    typeThrough("one two");
    // A drag from before "one" to after it.
    QWidget *area = editor->viewport();
    const QPoint from = area->mapFrom(w, at(0));
    const QPoint to = area->mapFrom(w, at(3));
    QTest::mousePress(area, Qt::LeftButton, {}, from);
    QMouseEvent move(
        QEvent::MouseMove, QPointF(to), area->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area, &move);
    QTest::mouseRelease(area, Qt::LeftButton, {}, to);
    EXPECT_EQ(box->editor()->textCursor().selection().toPlainText(), "one");

    // Two clicks in a row through the server on "two".
    ASSERT_TRUE(g_display->click(window, at(5)));
    ASSERT_TRUE(g_display->click(window, at(5)));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return box->editor()->textCursor().selection().toPlainText() == "two"; }, kWaitMs))
        << box->editor()->textCursor().selection().toPlainText().toStdString();
}

TEST_F(AnswerBoxOnDisplay, ContextMenuIsTheOneEveryEditableTextShows)
{
    typeThrough("ab");
    key(Qt::Key_A, Qt::ControlModifier);
    const QPoint at = editor->viewport()->rect().center();
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, editor->viewport()->mapToGlobal(at));
    QApplication::sendEvent(editor->viewport(), &menuEvent);
    QMenu *menu = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            return menu && menu->isVisible();
        },
        kWaitMs));
    const auto entries = [](const QMenu &m) {
        QStringList out;
        for (QAction *a : m.actions())
            if (!a->isSeparator())
                out << a->text();
        return out;
    };
    const QStringList texts = entries(*menu);
    // Qt's own Chinese texts with their access keys and the desktop's shortcuts, as the
    // question form's content box shows them.
    QPlainTextEdit form;
    form.setPlainText("ab");
    form.selectAll();
    const std::unique_ptr<QMenu> formMenu(form.createStandardContextMenu());
    EXPECT_EQ(texts, entries(*formMenu));
    ASSERT_GE(texts.size(), 2);
    EXPECT_TRUE(texts[0].startsWith(QStringLiteral("撤消(&U)"))) << texts[0].toStdString();
    EXPECT_TRUE(texts[1].startsWith(QStringLiteral("重做(&R)"))) << texts[1].toStdString();
    // The menu's own copy.
    QApplication::clipboard()->clear();
    for (QAction *a : menu->actions())
        if (a->text().startsWith(QStringLiteral("复制")))
            a->trigger();
    menu->close();
    EXPECT_EQ(QApplication::clipboard()->text(), "ab");
}

TEST_F(AnswerBoxOnDisplay, GrowsWithItsTextAndThePageFollowsTheCaret)
{
    typeThrough(QByteArray(60, '\r') + "end");
    EXPECT_TRUE(box->editor()->text().endsWith("\nend"));
    EXPECT_GT(box->height(), w->page()->viewport()->height());
    EXPECT_EQ(box->height(), box->documentHeight());
    EXPECT_TRUE(caretInPageView());
    key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(box->editor()->caret(), 0);
    EXPECT_TRUE(caretInPageView());
    key(Qt::Key_PageDown);
    EXPECT_GT(box->editor()->caret(), 0);
    EXPECT_TRUE(caretInPageView());
    key(Qt::Key_PageUp);
    EXPECT_EQ(box->editor()->caret(), 0);
}

TEST_F(AnswerBoxOnDisplay, CtrlYRedoesBesideCtrlShiftZ)
{
    // The desktop's own key bindings here have no Ctrl+Y for redo; the box answers it itself.
    typeThrough("ab");
    key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(box->editor()->text(), "");
    key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(box->editor()->text(), "ab");
    key(Qt::Key_Z, Qt::ControlModifier);
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(box->editor()->text(), "ab");
    EXPECT_EQ(collected(), "ab");
}

TEST_F(AnswerBoxOnDisplay, APasteOfManyLinesGrowsTheBoxAndThePageFollowsTheCaret)
{
    typeThrough("top");
    QStringList lines;
    for (int i = 1; i <= 30; ++i)
        lines << QStringLiteral("第%1行").arg(i);
    QApplication::clipboard()->setText(lines.join('\n'));
    key(Qt::Key_Return);
    key(Qt::Key_V, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(box->editor()->text(), "top\n" + lines.join('\n'));
    // Full height: the box is as tall as its text laid out, taller than the page shows.
    EXPECT_EQ(box->height(), box->documentHeight());
    EXPECT_GT(box->height(), w->page()->viewport()->height());
    EXPECT_TRUE(caretInPageView());
    // Every line the page shows of the box is drawn where the whole text laid out in the box
    // places it: none of the last lines pulled up to the top.
    const int shownTop = std::max(0, box->viewport()->mapFrom(w->page()->viewport(), QPoint(0, 0)).y());
    const int shownBottom = shownTop + w->page()->viewport()->height();
    int checked = 0;
    for (QTextBlock b = editor->document()->begin(); b.isValid(); b = b.next()) {
        const QRect where = editor->textRect(b.position());
        if (where.top() < shownTop || where.bottom() > shownBottom)
            continue;
        const int drawn = editor->viewport()->mapTo(box->viewport(), editor->cursorRect(QTextCursor(b)).topLeft()).y();
        EXPECT_LE(std::abs(drawn - where.top()), 1) << "line " << b.blockNumber();
        ++checked;
    }
    EXPECT_GT(checked, 2);
    EXPECT_EQ(collected(), box->editor()->text().replace('\n', "\r\n"));
}

TEST_F(AnswerBoxOnDisplay, LockedBoxRefusesTypingAndPasteButCopies)
{
    typeThrough("abc");
    w->LockAnswerControls(*w->page());
    QApplication::clipboard()->setText("zz");
    typeThrough("xy\r");
    for (const auto &[k, mods] : std::vector<std::pair<int, Qt::KeyboardModifiers>> {{Qt::Key_V, Qt::ControlModifier},
             {Qt::Key_Insert, Qt::ShiftModifier}, {Qt::Key_Backspace, {}}, {Qt::Key_Delete, Qt::ShiftModifier}})
        key(k, mods);
    EXPECT_EQ(box->editor()->text(), "abc");
    key(Qt::Key_A, Qt::ControlModifier);
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "abc");
    EXPECT_EQ(collected(), "abc");
}

// The X server comes first: the application connects to it as it starts.
int main(int argc, char **argv)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    QTemporaryDir runtime;
    std::unique_ptr<testing_support::XDisplay> display;
    if (!listing && testing_support::XDisplay::available()) {
        display = std::make_unique<testing_support::XDisplay>();
        if (display->name().isEmpty()) {
            fprintf(stderr, "%s\n", qPrintable(display->error()));
            display.reset();
        }
    }
    if (display) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        display->addTo(env, runtime.path());
        qunsetenv("WAYLAND_DISPLAY");
        qunsetenv("XAUTHORITY");
        for (const char *name : {"DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"})
            qputenv(name, env.value(QString::fromLatin1(name)).toLocal8Bit());
        g_display = display.get();
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    winui::installQtTranslations();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
