// The written-answer box of a paper window on a real X server: typed through the server's
// keyboard, clicked through its pointer, cut and pasted through its clipboard, and the answer
// the window collects from it.

#include "tests/papers/ondisplay/WrittenBoxOnDisplay.h"

#include "platform/base/XmlText.h"
#include "platform/richview/RichView.h"
#include "tests/support/XDisplay.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

using namespace written_box;

TEST_F(AnswerBoxOnDisplay, EditsCutsPastesAndUndoesAsADesktopTextBox)
{
    typeThrough("abc def\rghi");
    EXPECT_EQ(box->editText(), "abc def\nghi");

    // Up to the first line, its end, and the word before selected.
    key(Qt::Key_Up);
    EXPECT_LE(box->editCaret(), 7);
    key(Qt::Key_End);
    key(Qt::Key_Left, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(box->selectedText(), "def");
    key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(box->editText(), "abc \nghi");
    EXPECT_EQ(QApplication::clipboard()->text(), "def");
    key(Qt::Key_End, Qt::ControlModifier);
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(box->editText(), "abc \nghidef");
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(box->editText(), "abc \nghi");

    // What XML cannot carry is left out of a paste.
    QApplication::clipboard()->setText(QString::fromUtf8("P\x0bQ\x01R"));
    key(Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(box->editText(), "abc \nghiPQR");
    const QString answer = collected();
    EXPECT_EQ(answer, "abc \r\nghiPQR");
    EXPECT_EQ(answer, box->document().plainText());
    EXPECT_TRUE(base::isXmlText(answer));
}

TEST_F(AnswerBoxOnDisplay, MouseSelectsByDragAndDoubleClick)
{
    typeThrough("one two");
    // A drag from before "one" to after it.
    const QPoint from = box->viewport()->mapFrom(w, onFirstLine(0));
    const QPoint to = box->viewport()->mapFrom(w, onFirstLine(3));
    QTest::mousePress(box->viewport(), Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), box->viewport()->mapToGlobal(QPointF(to)), Qt::NoButton,
        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box->viewport(), &move);
    QTest::mouseRelease(box->viewport(), Qt::LeftButton, {}, to);
    EXPECT_EQ(box->selectedText(), "one");

    // Two clicks in a row through the server on "two".
    ASSERT_TRUE(g_display->click(window, onFirstLine(5)));
    ASSERT_TRUE(g_display->click(window, onFirstLine(5)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return box->selectedText() == "two"; }, kWaitMs))
        << box->selectedText().toStdString();
}

TEST_F(AnswerBoxOnDisplay, ContextMenuSpeaksChinese)
{
    typeThrough("ab");
    key(Qt::Key_A, Qt::ControlModifier);
    const QPoint at = box->viewport()->rect().center();
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, box->viewport()->mapToGlobal(at));
    QApplication::sendEvent(box->viewport(), &menuEvent);
    QMenu *menu = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            return menu && menu->isVisible();
        },
        kWaitMs));
    QStringList texts;
    for (QAction *a : menu->actions())
        if (!a->isSeparator())
            texts << a->text();
    EXPECT_EQ(texts, QStringList({"撤销", "恢复", "剪切", "复制", "粘贴", "删除", "全选"}));
    // The menu's own copy.
    QApplication::clipboard()->clear();
    for (QAction *a : menu->actions())
        if (a->text() == QStringLiteral("复制"))
            a->trigger();
    menu->close();
    EXPECT_EQ(QApplication::clipboard()->text(), "ab");
}

TEST_F(AnswerBoxOnDisplay, GrowsWithItsTextAndThePageFollowsTheCaret)
{
    typeThrough(QByteArray(60, '\r') + "end");
    EXPECT_TRUE(box->editText().endsWith("\nend"));
    EXPECT_GT(box->height(), w->page()->viewport()->height());
    EXPECT_EQ(box->height(), box->documentHeight());
    EXPECT_TRUE(caretInPageView());
    key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(box->editCaret(), 0);
    EXPECT_TRUE(caretInPageView());
    key(Qt::Key_PageDown);
    EXPECT_GT(box->editCaret(), 0);
    EXPECT_TRUE(caretInPageView());
    key(Qt::Key_PageUp);
    EXPECT_EQ(box->editCaret(), 0);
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
    EXPECT_EQ(box->editText(), "abc");
    key(Qt::Key_A, Qt::ControlModifier);
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "abc");
    EXPECT_EQ(collected(), "abc");
}

// The X server comes first: the application connects to it as it starts.
int main(int argc, char **argv)
{
    QTemporaryDir runtime;
    std::unique_ptr<testing_support::XDisplay> display;
    if (!listingTests(argc, argv) && testing_support::XDisplay::available())
        display = startDisplay(runtime.path(), false);
    if (!display)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
