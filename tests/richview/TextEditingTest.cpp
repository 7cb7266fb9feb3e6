// A view in text editing: keys and the clipboard as in a desktop text box, undo, moving by
// visual line, a read-only view that still copies, and its menu.
#include "platform/richview/RichView.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>

#include <gtest/gtest.h>

using namespace rv;

namespace {

struct Key {
    int key;
    Qt::KeyboardModifiers mods = Qt::NoModifier;
    QString text = {};
};

Key ch(char c)
{
    return {Qt::Key_A + (c - 'a'), Qt::NoModifier, QString(QLatin1Char(c))};
}

const Qt::KeyboardModifiers Ctrl = Qt::ControlModifier;
const Qt::KeyboardModifiers Shift = Qt::ShiftModifier;
const Qt::KeyboardModifiers CtrlShift = Qt::ControlModifier | Qt::ShiftModifier;

void press(RichView &view, const Key &k)
{
    QKeyEvent ev(QEvent::KeyPress, k.key, k.mods, k.text);
    QApplication::sendEvent(&view, &ev);
}

struct Box {
    RichView view;
    Box(const QString &text, int anchor, int caret, int width = 300, bool oneParagraph = false)
    {
        view.setTextEditing(true);
        view.setMargins(20, 10, 20, 0);
        view.resize(width, 200);
        view.document().appendPlainText(text, 0, 0, oneParagraph);
        view.setEditSelection(anchor, caret);
    }
};

int caretLine(const RichView &view)
{
    return view.layout().lineAtY(view.caretViewportRect().center().y() + view.scrollPosition());
}

struct Case {
    const char *name;
    QString text;
    int anchor, caret;
    std::vector<Key> keys;
    QString expected;
    int expectedAnchor, expectedCaret;
};

} // namespace

TEST(TextEditing, KeysEditSelectAndUndoAsADesktopTextBox)
{
    const Key up {Qt::Key_Up}, down {Qt::Key_Down}, left {Qt::Key_Left}, right {Qt::Key_Right}, bs {Qt::Key_Backspace};
    const Case cases[] = {
        {"Return breaks the line", "", 0, 0, {ch('a'), ch('b'), {Qt::Key_Return}, ch('c')}, "ab\nc", 4, 4},
        {"Up and Down keep the column", "abc\nabc", 7, 7, {up}, "abc\nabc", 3, 3},
        {"Down comes back to it", "abc\nabc", 1, 1, {down, up, down}, "abc\nabc", 5, 5},
        {"Up on the first line goes to the start", "abc", 2, 2, {up}, "abc", 0, 0},
        {"shift+ctrl+Left selects the word before", "abc def", 7, 7, {{Qt::Key_Left, CtrlShift}}, "abc def", 7, 4},
        {"ctrl+Right goes to the next word", "abc def", 0, 0, {{Qt::Key_Right, Ctrl}}, "abc def", 4, 4},
        {"ctrl+Left goes over blanks to the word before", "abc  def", 5, 5, {{Qt::Key_Left, Ctrl}}, "abc  def", 0, 0},
        {"ctrl+Backspace takes the word before", "abc def", 7, 7, {{Qt::Key_Backspace, Ctrl}}, "abc ", 4, 4},
        {"shift+Home selects to the line's start", "ab\ncde", 6, 6, {{Qt::Key_Home, Shift}}, "ab\ncde", 6, 3},
        {"shift+End selects to the line's end", "ab\ncde", 0, 0, {{Qt::Key_End, Shift}}, "ab\ncde", 0, 2},
        {"ctrl+shift+End selects to the end", "ab\ncde", 1, 1, {{Qt::Key_End, CtrlShift}}, "ab\ncde", 1, 6},
        {"shift+Down selects a line down", "ab\ncd", 1, 1, {{Qt::Key_Down, Shift}}, "ab\ncd", 1, 4},
        {"typing replaces the selection", "abc def", 4, 7, {ch('x')}, "abc x", 5, 5},
        {"Right ends a selection at its end", "abc def", 7, 4, {right}, "abc def", 7, 7},
        {"Left ends it at its start", "abc def", 4, 7, {left}, "abc def", 4, 4},
        {"ctrl+A and Delete empty the box", "ab\ncd", 1, 1, {{Qt::Key_A, Ctrl}, {Qt::Key_Delete}}, "", 0, 0},
        {"Delete takes the character after", "abc", 0, 0, {{Qt::Key_Delete}}, "bc", 0, 0},
        {"Backspace takes a whole surrogate pair", QStringLiteral("a😀"), 3, 3, {bs}, "a", 1, 1},
        {"Backspace at a line's start joins the lines", "ab\ncd", 3, 3, {bs}, "abcd", 2, 2},
        {"a run of deleting is one undo step", "abcd", 4, 4, {bs, bs, bs, {Qt::Key_Z, Ctrl}}, "abcd", 4, 4},
        {"a run of typing is one undo step", "", 0, 0, {ch('a'), ch('b'), {Qt::Key_Z, Ctrl}}, "", 0, 0},
        {"ctrl+Y redoes", "", 0, 0, {ch('a'), ch('b'), {Qt::Key_Z, Ctrl}, {Qt::Key_Y, Ctrl}}, "ab", 2, 2},
        {"ctrl+shift+Z redoes", "x", 1, 1, {bs, {Qt::Key_Z, Ctrl}, {Qt::Key_Z, CtrlShift}}, "", 0, 0},
        {"a move ends the typing run", "", 0, 0, {ch('a'), left, ch('b'), {Qt::Key_Z, Ctrl}}, "a", 0, 0},
        {"undo gives the replaced selection back", "abc def", 4, 7, {ch('x'), {Qt::Key_Z, Ctrl}}, "abc def", 4, 7},
        {"shift+Delete cuts, shift+Insert pastes", "abc", 0, 1,
            {{Qt::Key_Delete, Shift}, {Qt::Key_End}, {Qt::Key_Insert, Shift}}, "bca", 3, 3},
        {"ctrl+Insert copies, ctrl+V pastes", "ab", 0, 2, {{Qt::Key_Insert, Ctrl}, {Qt::Key_End}, {Qt::Key_V, Ctrl}},
            "abab", 4, 4},
        {"ctrl+X cuts, ctrl+C copies", "abc", 1, 2,
            {{Qt::Key_X, Ctrl}, {Qt::Key_A, Ctrl}, {Qt::Key_C, Ctrl}, {Qt::Key_End}, {Qt::Key_V, Ctrl}}, "acac", 4, 4},
        {"undo takes a paste back", "ab", 0, 1,
            {{Qt::Key_C, Ctrl}, {Qt::Key_End}, {Qt::Key_V, Ctrl}, {Qt::Key_Z, Ctrl}}, "ab", 2, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Box box(c.text, c.anchor, c.caret);
        for (const Key &k : c.keys)
            press(box.view, k);
        EXPECT_EQ(box.view.editText(), c.expected);
        EXPECT_EQ(box.view.editAnchor(), c.expectedAnchor);
        EXPECT_EQ(box.view.editCaret(), c.expectedCaret);
        // What is shown is what the document holds: one item per line in the box's style.
        EXPECT_EQ(box.view.document().plainText(), QString(c.expected).replace('\n', "\r\n"));
    }
}

TEST(TextEditing, PastesPlainTextWithoutWhatXmlCannotCarry)
{
    Box box("ab", 1, 1);
    int changes = 0;
    QObject::connect(&box.view, &RichView::changed, [&] { ++changes; });
    QApplication::clipboard()->setText(QString::fromUtf8("P\x0bQ\r\nR\x01\tS\rT"));
    press(box.view, {Qt::Key_V, Ctrl});
    EXPECT_EQ(box.view.editText(), "aPQ\nR\tS\nTb");
    EXPECT_EQ(changes, 1);
    // Nothing left to paste is no edit at all.
    QApplication::clipboard()->setText(QString::fromUtf8("\x01\x02"));
    press(box.view, {Qt::Key_V, Ctrl});
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(box.view.canRedo());
}

TEST(TextEditing, TextLoadedFromOutsideIsNoStepToUndo)
{
    Box box("", 0, 0);
    press(box.view, ch('a'));
    box.view.document().clear();
    box.view.document().appendPlainText("stored", 0, 0, true);
    EXPECT_FALSE(box.view.canUndo());
    press(box.view, {Qt::Key_Z, Ctrl});
    EXPECT_EQ(box.view.editText(), "stored");
    press(box.view, ch('b'));
    press(box.view, {Qt::Key_Z, Ctrl});
    EXPECT_EQ(box.view.editText(), "stored");
    EXPECT_FALSE(box.view.canUndo());
}

TEST(TextEditing, ReadOnlySelectsAndCopiesButNeverChanges)
{
    // Loaded as a review loads a stored answer: the lines of one paragraph.
    Box box("abc\ndef", 0, 0, 300, true);
    box.view.setReadOnly(true);
    int changes = 0;
    QObject::connect(&box.view, &RichView::changed, [&] { ++changes; });
    QApplication::clipboard()->setText("zz");
    for (const Key &k : std::vector<Key> {ch('x'), {Qt::Key_Return}, {Qt::Key_Delete}, {Qt::Key_V, Ctrl},
             {Qt::Key_Insert, Shift}, {Qt::Key_End}, {Qt::Key_Backspace}, {Qt::Key_X, Ctrl}, {Qt::Key_Z, Ctrl}})
        press(box.view, k);
    EXPECT_EQ(box.view.editText(), "abc\ndef");
    EXPECT_EQ(changes, 0);
    press(box.view, {Qt::Key_Home, Ctrl});
    press(box.view, {Qt::Key_Right});
    press(box.view, {Qt::Key_Down, Shift});
    EXPECT_EQ(box.view.selectedText(), "bc\nd");
    press(box.view, {Qt::Key_End, CtrlShift});
    EXPECT_EQ(box.view.selectedText(), "bc\ndef");
    press(box.view, {Qt::Key_C, Ctrl});
    EXPECT_EQ(QApplication::clipboard()->text(), "bc\ndef");
    press(box.view, {Qt::Key_A, Ctrl});
    EXPECT_EQ(box.view.editAnchor(), 0);
    EXPECT_EQ(box.view.editCaret(), 7);
    EXPECT_EQ(box.view.document().plainText(), "abc\r\ndef");
}

TEST(TextEditing, UpAndDownGoByVisualLine)
{
    // One paragraph wide enough for a few words only: it wraps.
    Box box("aaa bbb ccc ddd eee fff ggg hhh iii jjj", 0, 0, 120);
    const Layout &l = box.view.layout();
    ASSERT_GT(l.lines().size(), 2u);
    const auto lineOfCaret = [&] {
        // Where the caret is drawn: the view's own pixels, as a student sees them.
        return caretLine(box.view);
    };
    press(box.view, {Qt::Key_Down});
    EXPECT_EQ(lineOfCaret(), 1);
    EXPECT_GT(box.view.editCaret(), 0);
    press(box.view, {Qt::Key_Down});
    EXPECT_EQ(lineOfCaret(), 2);
    press(box.view, {Qt::Key_Up});
    EXPECT_EQ(lineOfCaret(), 1);
    // Home and End keep to that visual line.
    const int start = box.view.editCaret();
    press(box.view, {Qt::Key_End});
    EXPECT_EQ(lineOfCaret(), 1);
    press(box.view, {Qt::Key_Home});
    EXPECT_EQ(box.view.editCaret(), start);
}

TEST(TextEditing, MenuOffersWhatTheViewAllows)
{
    const QStringList texts = {"撤销", "恢复", "剪切", "复制", "粘贴", "删除", "全选"};
    QApplication::clipboard()->setText("p");
    struct {
        bool readOnly;
        bool selected;
        QList<bool> enabled;
    } const cases[] = {
        {false, true, {true, false, true, true, true, true, true}},
        {false, false, {true, false, false, false, true, false, true}},
        {true, true, {false, false, false, true, false, false, true}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "read-only " << c.readOnly << ", selected " << c.selected);
        Box box("ab", 0, 0);
        press(box.view, ch('x'));
        if (c.selected)
            box.view.setEditSelection(0, 1);
        box.view.setReadOnly(c.readOnly);
        std::unique_ptr<QMenu> menu(box.view.createEditMenu());
        QStringList shown;
        QList<bool> enabled;
        for (QAction *a : menu->actions())
            if (!a->isSeparator()) {
                shown << a->text();
                enabled << a->isEnabled();
            }
        EXPECT_EQ(shown, texts);
        EXPECT_EQ(enabled, c.enabled);
    }
}

TEST(TextEditing, CopiedViewKeepsTextEditing)
{
    RichView page;
    auto *box = new RichView;
    box->setTextEditing(true);
    box->setReadOnly(true);
    box->document().appendPlainText("ab", 0, 0, false);
    page.document().insertControl("UserAnswer", box);
    const std::unique_ptr<Document> copy = page.document().copy();
    auto *copied = qobject_cast<RichView *>(copy->itemControl(0));
    ASSERT_TRUE(copied);
    EXPECT_TRUE(copied->textEditing());
    EXPECT_TRUE(copied->isReadOnly());
}
