// A view in text editing: keys and the clipboard as in a desktop text box, undo, moving by
// visual line, a read-only view that still copies, and its menu.
#include "platform/base/XmlText.h"
#include "platform/richview/RichView.h"
#include "platform/richview/TextBox.h"
#include "platform/richview/TextEditor.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <functional>

using namespace rv;

namespace {

// A key press to send: key code, modifiers and the text the event carries, empty for keys that
// type nothing.
struct Key {
    int key;
    Qt::KeyboardModifiers mods = Qt::NoModifier;
    QString text = {};
};

Key ch(char c)
{
    // Maps a lower-case letter to its key code by its offset from Key_A and carries the letter as
    // text, so 'c' gives Key_A + 2 with text "c".
    return {Qt::Key_A + (c - 'a'), Qt::NoModifier, QString(QLatin1Char(c))};
}

const Qt::KeyboardModifiers Ctrl = Qt::ControlModifier;
const Qt::KeyboardModifiers Shift = Qt::ShiftModifier;
const Qt::KeyboardModifiers CtrlShift = Qt::ControlModifier | Qt::ShiftModifier;

void press(QWidget &view, const Key &k)
{
    // Sent straight to the widget with sendEvent, so the key reaches it without focus or window
    // activation.
    QKeyEvent ev(QEvent::KeyPress, k.key, k.mods, k.text);
    QApplication::sendEvent(&view, &ev);
}

// A TextBox with margins 20, 10, 20, 0, loaded through its document with a selection set through
// its editor, then shown.
struct Box {
    TextBox view;
    Box(const QString &text, int anchor, int caret, int width = 300, bool oneParagraph = false)
    {
        view.setMargins(20, 10, 20, 0);
        view.resize(width, 200);
        // The text is loaded before the selection is set, so anchor and caret are offsets into the
        // loaded text.
        view.document().appendPlainText(text, 0, 0, oneParagraph);
        view.editor()->select(anchor, caret);
        view.show();
    }
};

// The visual line the caret stands on, counted over the whole text.
int caretLine(const TextBox &view)
{
    // Adds the line counts of every block before the caret's block, then the caret's line within
    // its own block: a first paragraph wrapped into 3 lines and the caret on the second line of
    // the next gives 3 + 1 = 4.
    const QTextCursor c = view.editor()->textCursor();
    int line = 0;
    for (QTextBlock b = c.document()->begin(); b != c.block(); b = b.next())
        line += b.layout()->lineCount();
    return line + c.block().layout()->lineForTextPosition(c.positionInBlock()).lineNumber();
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
    // Keys that carry no text: moves and deletion.
    const Key up {Qt::Key_Up}, down {Qt::Key_Down}, left {Qt::Key_Left}, right {Qt::Key_Right}, bs {Qt::Key_Backspace};
    // Each case starts from a text with anchor and caret, presses its keys, then checks text,
    // anchor and caret. Worked: "abc def" with 4 to 7 selected and x typed gives "abc x" with the
    // caret at 5; in the move case, a, Left, b gives "ba" and one undo removes only b, leaving "a"
    // with the caret at 0.
    const Case cases[] = {
        {"Return breaks the line", "", 0, 0, {ch('a'), ch('b'), {Qt::Key_Return}, ch('c')}, "ab\nc", 4, 4},
        {"Up and Down keep the column", "abc\nabc", 7, 7, {up}, "abc\nabc", 3, 3},
        {"Down comes back to it", "abc\nabc", 1, 1, {down, up, down}, "abc\nabc", 5, 5},
        {"Up on the first line stays", "abc", 2, 2, {up}, "abc", 2, 2},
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
        {"undo gives the replaced text back", "abc def", 4, 7, {ch('x'), {Qt::Key_Z, Ctrl}}, "abc def", 7, 7},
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
        EXPECT_EQ(box.view.editor()->text(), c.expected);
        EXPECT_EQ(box.view.editor()->anchor(), c.expectedAnchor);
        EXPECT_EQ(box.view.editor()->caret(), c.expectedCaret);
        // What is shown is what the document holds: one item per line in the box's style.
        EXPECT_EQ(box.view.document().plainText(), QString(c.expected).replace('\n', "\r\n"));
    }
}

TEST(TextEditing, PastesPlainTextWithoutWhatXmlCannotCarry)
{
    Box box("ab", 1, 1);
    int changes = 0;
    QObject::connect(&box.view, &RichView::changed, [&] { ++changes; });
    // Pasted at offset 1 of "ab": the vertical tab and the 0x01 are dropped, the tab stays, and
    // "\r\n" and the lone "\r" each become one line break, giving "aPQ\nR\tS\nTb" and one change.
    QApplication::clipboard()->setText(QString::fromUtf8("P\x0bQ\r\nR\x01\tS\rT"));
    press(box.view, {Qt::Key_V, Ctrl});
    EXPECT_EQ(box.view.editor()->text(), "aPQ\nR\tS\nTb");
    EXPECT_EQ(changes, 1);
    // Nothing left to paste is no edit at all.
    QApplication::clipboard()->setText(QString::fromUtf8("\x01\x02"));
    press(box.view, {Qt::Key_V, Ctrl});
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(box.view.editor()->document()->isRedoAvailable());
}

TEST(TextEditing, TextLoadedFromOutsideIsNoStepToUndo)
{
    Box box("", 0, 0);
    press(box.view, ch('a'));
    // Clearing and loading through the document after a typed key must leave no history, so Ctrl+Z
    // neither restores "a" nor empties the box.
    box.view.document().clear();
    box.view.document().appendPlainText("stored", 0, 0, true);
    EXPECT_FALSE(box.view.editor()->document()->isUndoAvailable());
    press(box.view, {Qt::Key_Z, Ctrl});
    EXPECT_EQ(box.view.editor()->text(), "stored");
    // A typed "b" undone returns to "stored", and the history is empty again: the load itself is
    // never a step.
    press(box.view, ch('b'));
    press(box.view, {Qt::Key_Z, Ctrl});
    EXPECT_EQ(box.view.editor()->text(), "stored");
    EXPECT_FALSE(box.view.editor()->document()->isUndoAvailable());
}

TEST(TextEditing, ReadOnlySelectsAndCopiesButNeverChanges)
{
    // Loaded as a review loads a stored answer: the lines of one paragraph.
    Box box("abc\ndef", 0, 0, 300, true);
    // Read-only: every editing key, pastes, cuts and undo included, leaves the text and the change
    // count as they were.
    box.view.setReadOnly(true);
    int changes = 0;
    QObject::connect(&box.view, &RichView::changed, [&] { ++changes; });
    QApplication::clipboard()->setText("zz");
    for (const Key &k : std::vector<Key> {ch('x'), {Qt::Key_Return}, {Qt::Key_Delete}, {Qt::Key_V, Ctrl},
             {Qt::Key_Insert, Shift}, {Qt::Key_End}, {Qt::Key_Backspace}, {Qt::Key_X, Ctrl}, {Qt::Key_Z, Ctrl}})
        press(box.view, k);
    EXPECT_EQ(box.view.editor()->text(), "abc\ndef");
    EXPECT_EQ(changes, 0);
    // Ctrl+Home, Right, then Shift+Down from offset 1 selects "bc\nd"; Ctrl+Shift+End extends the
    // selection to the end.
    press(box.view, {Qt::Key_Home, Ctrl});
    press(box.view, {Qt::Key_Right});
    press(box.view, {Qt::Key_Down, Shift});
    EXPECT_EQ(box.view.editor()->textCursor().selection().toPlainText(), "bc\nd");
    press(box.view, {Qt::Key_End, CtrlShift});
    EXPECT_EQ(box.view.editor()->textCursor().selection().toPlainText(), "bc\ndef");
    press(box.view, {Qt::Key_C, Ctrl});
    EXPECT_EQ(QApplication::clipboard()->text(), "bc\ndef");
    // Ctrl+A selects all 7 units: "abc", the break and "def".
    press(box.view, {Qt::Key_A, Ctrl});
    EXPECT_EQ(box.view.editor()->anchor(), 0);
    EXPECT_EQ(box.view.editor()->caret(), 7);
    // The one-paragraph load still mirrors as two lines joined by "\r\n".
    EXPECT_EQ(box.view.document().plainText(), "abc\r\ndef");
}

TEST(TextEditing, UpAndDownGoByVisualLine)
{
    // One paragraph wide enough for a few words only: it wraps.
    Box box("aaa bbb ccc ddd eee fff ggg hhh iii jjj", 0, 0, 120);
    const Layout &l = box.view.layout();
    // At 120 pixels the ten words must wrap into more than two lines, so Down has lines to go to
    // inside one paragraph.
    ASSERT_GT(l.lines().size(), 2u);
    const auto lineOfCaret = [&] {
        // Where the caret is drawn: the view's own pixels, as a student sees them.
        return caretLine(box.view);
    };
    press(box.view, {Qt::Key_Down});
    EXPECT_EQ(lineOfCaret(), 1);
    EXPECT_GT(box.view.editor()->caret(), 0);
    press(box.view, {Qt::Key_Down});
    EXPECT_EQ(lineOfCaret(), 2);
    press(box.view, {Qt::Key_Up});
    EXPECT_EQ(lineOfCaret(), 1);
    // Home and End keep to that visual line.
    const int start = box.view.editor()->caret();
    press(box.view, {Qt::Key_End});
    EXPECT_EQ(lineOfCaret(), 1);
    press(box.view, {Qt::Key_Home});
    EXPECT_EQ(box.view.editor()->caret(), start);
}

TEST(TextEditing, MenuIsTheStandardMenuOfEveryEditableText)
{
    // The same entries, access keys, shortcuts and states as a plain Qt editor in the same state.
    const auto entries = [](QMenu *menu) {
        QStringList out;
        for (QAction *a : menu->actions())
            if (!a->isSeparator())
                out << a->text() + (a->isEnabled() ? QString() : QStringLiteral(" (off)"));
        delete menu;
        return out;
    };
    QApplication::clipboard()->setText("p");
    // Four states, editable or read-only, with or without a selection, set up the same way in both
    // widgets.
    for (const bool readOnly : {false, true})
        for (const bool selected : {false, true}) {
            SCOPED_TRACE(testing::Message() << "read-only " << readOnly << ", selected " << selected);
            Box box("ab", 0, 0);
            QPlainTextEdit plain;
            plain.setPlainText("ab");
            // Both widgets get a typed "x" first, so each has one step to undo when its menu is
            // built.
            for (QWidget *w : {static_cast<QWidget *>(&box.view), static_cast<QWidget *>(&plain)}) {
                QKeyEvent x(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
                QApplication::sendEvent(w, &x);
            }
            plain.moveCursor(QTextCursor::End);
            if (selected) {
                box.view.editor()->select(0, 1);
                QTextCursor c = plain.textCursor();
                c.setPosition(0);
                c.setPosition(1, QTextCursor::KeepAnchor);
                plain.setTextCursor(c);
            }
            box.view.setReadOnly(readOnly);
            plain.setReadOnly(readOnly);
            // The read-only plain editor is given the selection flags so it selects as the
            // read-only box does.
            if (readOnly)
                plain.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            const QStringList shown = entries(box.view.editor()->createStandardContextMenu());
            EXPECT_EQ(shown, entries(plain.createStandardContextMenu()));
            // A floor of two entries when read-only and seven when editable.
            EXPECT_GE(shown.size(), readOnly ? 2 : 7);
        }
}

TEST(TextEditing, CopiedBoxStaysATextBox)
{
    RichView page;
    auto *box = new TextBox;
    box->setReadOnly(true);
    box->document().appendPlainText("ab", 0, 0, false);
    page.document().insertControl("UserAnswer", box);
    // A document copy must recreate the control as a TextBox and carry its read-only flag.
    const std::unique_ptr<Document> copy = page.document().copy();
    auto *copied = qobject_cast<TextBox *>(copy->itemControl(0));
    ASSERT_TRUE(copied);
    EXPECT_TRUE(copied->isReadOnly());
}

namespace {

// Characters of more than one UTF-16 unit: a CJK character and an emoji outside the BMP, a
// letter with a combining accent, an emoji family joined by zero-width joiners.
const QStringList Characters = {"a", QStringLiteral("\U00020000"), "b", QStringLiteral("\U0001F600"), "c",
    QStringLiteral("e\u0301"), "d", QStringLiteral("\U0001F469\u200D\U0001F469\u200D\U0001F467"), "f"};

// Running sums of the characters' UTF-16 lengths: 0, 1, 3, 4, 6, 7, 9, 10, 18, 19, ten boundaries
// for nine characters.
std::vector<int> boundaries()
{
    std::vector<int> out {0};
    for (const QString &c : Characters)
        out.push_back(out.back() + int(c.size()));
    return out;
}

bool isBoundary(int position)
{
    const std::vector<int> b = boundaries();
    return std::find(b.begin(), b.end(), position) != b.end();
}

// The text with the k-th character removed; without(1) drops the supplementary CJK character and
// keeps the other eight.
QString without(int k)
{
    QStringList rest = Characters;
    rest.removeAt(k);
    return rest.join(QString());
}

// The document the answer is collected from says what the box shows.
void expectMirrored(const TextBox &view)
{
    // The document's plain text must equal the editor's text with each break as "\r\n", and must
    // pass isXmlText.
    EXPECT_EQ(view.document().plainText(), view.editor()->text().replace('\n', "\r\n"));
    EXPECT_TRUE(base::isXmlText(view.document().plainText()));
}

QPoint pointOf(const TextBox &view, int position)
{
    return view.editor()->positionRect(position).center();
}

} // namespace

TEST(TextEditing, CaretAndEditsStandBetweenWholeCharacters)
{
    const QString text = Characters.join(QString());
    const std::vector<int> b = boundaries();
    const int n = int(Characters.size());
    Box box(text, 0, 0, 600);
    QWidget *area = box.view.editor()->viewport();
    // Points from pointOf are moved by the viewport's position before they are used as viewport
    // points.
    const QPoint origin = box.view.editor()->viewport()->pos();
    const int y = pointOf(box.view, 0).y() - origin.y();
    // Five pixels past the end position, so clicks also land beyond the last character.
    const int right = pointOf(box.view, int(text.size())).x() - origin.x() + 5;

    // Every pixel of the line clicked, and dragged to from the start: only boundaries.
    for (int x = 0; x <= right; ++x) {
        // At each x a click, then a drag from x 0 to x with the button held; caret and anchor must
        // both be boundaries.
        QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(x, y));
        ASSERT_TRUE(isBoundary(box.view.editor()->caret())) << "click at " << x << ": " << box.view.editor()->caret();
        QTest::mousePress(area, Qt::LeftButton, {}, QPoint(0, y));
        QMouseEvent move(QEvent::MouseMove, QPointF(x, y), area->mapToGlobal(QPointF(x, y)), Qt::NoButton,
            Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(area, &move);
        QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(x, y));
        ASSERT_TRUE(isBoundary(box.view.editor()->caret()) && isBoundary(box.view.editor()->anchor()))
            << "drag to " << x;
    }
    // A double click on a character selects whole ones.
    for (int k = 0; k < n; ++k) {
        // The midpoint between a character's two boundary positions lies inside that character.
        const QPoint at = (pointOf(box.view, b[size_t(k)]) + pointOf(box.view, b[size_t(k) + 1])) / 2 - origin;
        QTest::mouseDClick(area, Qt::LeftButton, {}, at);
        EXPECT_TRUE(isBoundary(box.view.editor()->anchor()) && isBoundary(box.view.editor()->caret()))
            << "double click " << k;
    }
    // A position asked for inside a character falls back to its start.
    box.view.editor()->select(b[2] - 1, b[8] - 3);
    EXPECT_EQ(box.view.editor()->anchor(), b[1]);
    EXPECT_EQ(box.view.editor()->caret(), b[7]);

    const Key bs {Qt::Key_Backspace}, del {Qt::Key_Delete};
    // Every edit below starts again from a freshly loaded text with the caret at boundary k, from
    // 0 through n.
    for (int k = 0; k <= n; ++k) {
        SCOPED_TRACE(testing::Message() << "at boundary " << k);
        const int at = b[size_t(k)];
        const auto from = [&](int anchor, int caret) {
            box.view.document().clear();
            box.view.document().appendPlainText(text, 0, 0, false);
            box.view.editor()->select(anchor, caret);
        };
        from(at, at);
        press(box.view, {Qt::Key_Right});
        // Right and Left move by one whole character and stop at the ends; at k = 0 Left stays at
        // 0, so Shift+Right then selects Characters[0].
        EXPECT_EQ(box.view.editor()->caret(), b[size_t(std::min(k + 1, n))]);
        from(at, at);
        press(box.view, {Qt::Key_Left});
        EXPECT_EQ(box.view.editor()->caret(), b[size_t(std::max(k - 1, 0))]);
        press(box.view, {Qt::Key_Right, Shift});
        EXPECT_EQ(box.view.editor()->textCursor().selection().toPlainText(), Characters[std::max(k - 1, 0)]);

        from(at, at);
        press(box.view, ch('x'));
        EXPECT_EQ(box.view.editor()->text(), QString(text).insert(at, 'x'));
        expectMirrored(box.view);
        if (k > 0) {
            from(at, at);
            // Backspace removes character k - 1 whole and leaves the caret at its start, b[k - 1].
            press(box.view, bs);
            EXPECT_EQ(box.view.editor()->text(), without(k - 1));
            EXPECT_EQ(box.view.editor()->caret(), b[size_t(k - 1)]);
            expectMirrored(box.view);
        }
        if (k < n) {
            from(at, at);
            press(box.view, del);
            EXPECT_EQ(box.view.editor()->text(), without(k));
            expectMirrored(box.view);
            // Cut, and pasted back at the end: every character arrives whole.
            from(at, at);
            // Shift+Right and Ctrl+X put exactly that character on the clipboard; Ctrl+End and
            // Ctrl+V put it back at the end.
            press(box.view, {Qt::Key_Right, Shift});
            press(box.view, {Qt::Key_X, Ctrl});
            EXPECT_EQ(QApplication::clipboard()->text(), Characters[k]);
            press(box.view, {Qt::Key_End, Ctrl});
            press(box.view, {Qt::Key_V, Ctrl});
            EXPECT_EQ(box.view.editor()->text(), without(k) + Characters[k]);
            expectMirrored(box.view);
        }
    }
    // Copying from anywhere a selection can reach never gives half a character.
    for (int x = 0; x <= right; x += 3) {
        // Drags from the right end back to every third x, each copied; the clipboard text must
        // pass isXmlText.
        QTest::mousePress(area, Qt::LeftButton, {}, QPoint(right, y));
        QMouseEvent move(QEvent::MouseMove, QPointF(x, y), area->mapToGlobal(QPointF(x, y)), Qt::NoButton,
            Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(area, &move);
        QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(x, y));
        press(box.view, {Qt::Key_C, Ctrl});
        EXPECT_TRUE(base::isXmlText(QApplication::clipboard()->text())) << "copied from " << x;
    }
}

TEST(TextEditing, CompositionShowsAtTheCaretAndCommitsAsOneStep)
{
    // The caret stands between the two characters of "张三", at offset 1.
    Box box(QStringLiteral("张三"), 1, 1);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box.view));
    box.view.setFocus();
    int changes = 0;
    QObject::connect(&box.view, &RichView::changed, [&] { ++changes; });
    const auto query = [&](Qt::InputMethodQuery q) { return box.view.inputMethodQuery(q); };
    // compose sends a preedit with a cursor attribute at the given offset and a plain format over
    // the whole preedit; commit sends only a commit string, replacing length units from offset
    // from relative to the caret.
    const auto compose = [&](const QString &preedit, int cursor) {
        QInputMethodEvent e(preedit,
            {{QInputMethodEvent::Cursor, cursor, 1, {}},
                {QInputMethodEvent::TextFormat, 0, int(preedit.size()), QVariant::fromValue(QTextCharFormat())}});
        QApplication::sendEvent(&box.view, &e);
    };
    const auto commit = [&](const QString &text, int from = 0, int length = 0) {
        QInputMethodEvent e;
        e.setCommitString(text, from, length);
        QApplication::sendEvent(&box.view, &e);
    };
    // The layout of the caret's block, whose preedit area holds what is being composed.
    const QTextLayout *line = box.view.editor()->textCursor().block().layout();

    EXPECT_TRUE(query(Qt::ImEnabled).toBool());
    EXPECT_EQ(query(Qt::ImFont).value<QFont>().family(), box.view.styles()->textStyle(0).font().family());
    EXPECT_TRUE(query(Qt::ImHints).isValid());
    const QRect atCaret = query(Qt::ImCursorRectangle).toRect();
    // The candidate window's place: the caret in the box, not the box's middle.
    EXPECT_EQ(atCaret, box.view.caretViewportRect().translated(box.view.viewport()->pos()));
    EXPECT_LT(atCaret.left(), box.view.width() / 2);

    // Each longer preedit moves the cursor rectangle right, the preedit shows at block position 1,
    // and the editor's text and the change count stay untouched.
    compose("zh", 2);
    const QRect composing = query(Qt::ImCursorRectangle).toRect();
    compose("zhong", 5);
    EXPECT_EQ(line->preeditAreaText(), "zhong");
    EXPECT_EQ(line->preeditAreaPosition(), 1);
    // Shown where it is typed, and the candidate window follows the composing cursor.
    EXPECT_GT(composing.left(), atCaret.left());
    EXPECT_GT(query(Qt::ImCursorRectangle).toRect().left(), composing.left());
    EXPECT_EQ(query(Qt::ImSurroundingText).toString(), QStringLiteral("张三"));
    EXPECT_EQ(query(Qt::ImCursorPosition).toInt(), 1);
    EXPECT_EQ(query(Qt::ImAnchorPosition).toInt(), 1);
    EXPECT_EQ(query(Qt::ImCurrentSelection).toString(), QString());
    EXPECT_EQ(box.view.editor()->text(), QStringLiteral("张三"));
    EXPECT_EQ(changes, 0);

    // The commit inserts at offset 1, giving "张中三" and one change, and clears the preedit.
    commit(QStringLiteral("中"));
    EXPECT_EQ(line->preeditAreaText(), QString());
    EXPECT_EQ(box.view.editor()->text(), QStringLiteral("张中三"));
    EXPECT_EQ(changes, 1);
    EXPECT_GT(query(Qt::ImCursorRectangle).toRect().left(), atCaret.left());
    // A character outside the BMP committed arrives whole; each commit is one step to undo.
    commit(QStringLiteral("\U00020000"));
    EXPECT_EQ(box.view.document().plainText(), QStringLiteral("张中\U00020000三"));
    press(box.view, {Qt::Key_Z, Ctrl});
    EXPECT_EQ(box.view.editor()->text(), QStringLiteral("张中三"));
    // The replacement range: the character before the caret replaced.
    commit(QStringLiteral("种"), -1, 1);
    EXPECT_EQ(box.view.editor()->text(), QStringLiteral("张种三"));

    // A click elsewhere ends the composition; the text keeps what it had.
    compose("zhong", 5);
    ASSERT_EQ(line->preeditAreaText(), "zhong");
    // A click 10 pixels above the centre of position 0 puts the caret at offset 0 and drops the
    // preedit.
    QTest::mouseClick(box.view.editor()->viewport(), Qt::LeftButton, {}, QPoint(0, pointOf(box.view, 0).y() - 10));
    EXPECT_EQ(line->preeditAreaText(), QString());
    EXPECT_EQ(box.view.editor()->text(), QStringLiteral("张种三"));
    EXPECT_EQ(box.view.editor()->caret(), 0);
    // Leaving the box, the input method commits what was composed, where it was composed.
    compose("zhong", 5);
    // Focus moves to another window; the commit sent afterwards lands at offset 0, where the
    // composing was, giving "中张种三".
    QLineEdit elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    elsewhere.setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !box.view.hasFocus(); }));
    commit(QStringLiteral("中"));
    EXPECT_EQ(line->preeditAreaText(), QString());
    EXPECT_EQ(box.view.editor()->text(), QStringLiteral("中张种三"));
    expectMirrored(box.view);
}

TEST(TextEditing, ABoxTallerThanItsPageShowsEveryLineWhereItStands)
{
    RichView page;
    page.resize(420, 300);
    auto *box = new TextBox;
    box->setMargins(20, 10, 20, 0);
    // A 150-line box, every tenth line long enough to wrap, with no scroll bar of its own: made as
    // tall as its document, it exceeds five page viewports, so only the page scrolls.
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QStringList lines;
    for (int i = 0; i < 150; ++i)
        lines << QStringLiteral("第%1行 line %1").arg(i)
                + (i % 10 == 0 ? QStringLiteral(" 很长的一行文字会折到下一行去") : "");
    box->document().appendPlainText(lines.join('\n'), 0, 0, false);
    box->resize(340, 30);
    page.document().insertControl(QStringLiteral("UserAnswer"), box);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // The box gets its full height after being shown, then format lays the page out again at that
    // height.
    box->setFixedHeight(box->documentHeight());
    page.format();
    ASSERT_GT(box->height(), 5 * page.viewport()->height());
    TextEditor *editor = box->editor();

    // Wherever the page stands, a click lands on the line drawn under it, and the input
    // method's window would open at the caret as the whole text places it.
    const int bottom = page.verticalScrollBar()->maximum();
    // Four scroll positions and three y values in the page viewport; points outside the box's
    // viewport or within its top 12 pixels are skipped.
    for (const int scroll : {0, bottom / 3, bottom / 2, bottom}) {
        SCOPED_TRACE(testing::Message() << "page scrolled to " << scroll);
        page.setScrollPosition(scroll);
        QApplication::processEvents();
        for (const int y : {15, 150, 285}) {
            // The point is mapped from the page viewport into the box viewport, then into the
            // editor's viewport for the click.
            const QPoint inBox = box->viewport()->mapFrom(page.viewport(), QPoint(100, y));
            if (inBox.y() < 12 || inBox.y() >= box->viewport()->height())
                continue;
            QTest::mouseClick(
                editor->viewport(), Qt::LeftButton, {}, editor->viewport()->mapFrom(box->viewport(), inBox));
            // The caret rectangle must span the clicked y within a pixel, and the input method's
            // rectangle must match it moved by the box viewport's position within a pixel.
            const QRect caret = editor->textRect(box->editor()->caret());
            EXPECT_LE(caret.top(), inBox.y() + 1) << "clicked at " << y;
            EXPECT_GE(caret.bottom(), inBox.y() - 1) << "clicked at " << y;
            const QRect asked = box->inputMethodQuery(Qt::ImCursorRectangle).toRect();
            EXPECT_LE(std::abs(asked.top() - caret.translated(box->viewport()->pos()).top()), 1);
        }
    }
    // Typing at the end brings the page to the caret, and what is typed lands there.
    page.setScrollPosition(0);
    // With the page at the top, a key typed at the end must scroll the page until the whole caret
    // rectangle lies in its viewport.
    box->editor()->select(int(box->editor()->text().size()), int(box->editor()->text().size()));
    press(*box, ch('x'));
    QApplication::processEvents();
    EXPECT_TRUE(box->editor()->text().endsWith("x"));
    const QRect caret = box->caretViewportRect();
    const QRect shown(box->viewport()->mapTo(page.viewport(), caret.topLeft()), caret.size());
    EXPECT_TRUE(page.viewport()->rect().contains(shown));
    // The editor's own cursor rectangle, mapped into the box viewport, must agree with
    // caretViewportRect within a pixel.
    const QPoint drawn = editor->viewport()->mapTo(box->viewport(), editor->cursorRect().topLeft());
    EXPECT_LE(std::abs(drawn.y() - caret.top()), 1);
    EXPECT_EQ(box->document().plainText(), box->editor()->text().replace('\n', "\r\n"));
}

TEST(TextEditing, UndoHistoryIsLetGoPastItsBound)
{
    Box box("", 0, 0);
    press(box.view, ch('a'));
    ASSERT_TRUE(box.view.editor()->document()->isUndoAvailable());
    // Pastes that together pass the bound: the history goes, the text stays.
    const QString line = QString(99, QLatin1Char('x')) + QLatin1Char('\n');
    QApplication::clipboard()->setText(line.repeated(int(TextEditor::kUndoCharacters / line.size() / 2) + 1));
    press(box.view, {Qt::Key_V, Ctrl});
    press(box.view, {Qt::Key_V, Ctrl});
    QApplication::processEvents();
    EXPECT_FALSE(box.view.editor()->document()->isUndoAvailable());
    EXPECT_GT(box.view.editor()->text().size(), TextEditor::kUndoCharacters);
    // Editing goes on, with a history of its own.
    press(box.view, ch('b'));
    EXPECT_TRUE(box.view.editor()->document()->isUndoAvailable());
    press(box.view, {Qt::Key_Z, Ctrl});
    EXPECT_EQ(box.view.document().itemCount(), int(box.view.editor()->text().count('\n')) + 1);
}

TEST(TextEditing, InputMethodWindowFollowsTheCaretAsThePageScrolls)
{
    // A short box under a tall control: the page scrolls, the box stays whole in view.
    RichView page;
    page.resize(420, 300);
    // The 600-pixel spacer above lets the 300-high page scroll; scrolled to the bottom, the box is
    // in view.
    auto *spacer = new QWidget;
    spacer->setFixedSize(20, 600);
    page.document().insertControl(QStringLiteral("spacer"), spacer);
    auto *box = new TextBox;
    box->setMargins(20, 10, 20, 0);
    box->document().appendPlainText(QStringLiteral("一\n二"), 0, 0, false);
    box->resize(340, 30);
    page.document().insertParagraphBreak();
    page.document().insertControl(QStringLiteral("UserAnswer"), box);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    box->setFixedHeight(box->documentHeight());
    page.format();
    page.setScrollPosition(page.verticalScrollBar()->maximum());
    page.activateWindow();
    box->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->hasFocus(); }));
    // Scrolling up 40 pixels moves the box down 40 on screen, so the input method's cursor
    // rectangle must move by exactly (0, 40).
    const QRectF before = QGuiApplication::inputMethod()->cursorRectangle();
    page.setScrollPosition(page.scrollPosition() - 40);
    QApplication::processEvents();
    EXPECT_EQ(QGuiApplication::inputMethod()->cursorRectangle(), before.translated(0, 40));
}

TEST(TextEditing, EveryLineBreakIsALineOfItsOwnAndTheMirrorIsThePlainText)
{
    const auto commit = [](QWidget &w, const QString &text) {
        QInputMethodEvent e;
        e.setCommitString(text);
        QApplication::sendEvent(&w, &e);
    };
    const auto paste = [](QWidget &w, const QString &text) {
        QApplication::clipboard()->setText(text);
        press(static_cast<TextBox &>(w), {Qt::Key_V, Ctrl});
    };
    // Return carrying "\r" as text, as a keyboard sends it.
    const Key ret {Qt::Key_Return, Qt::NoModifier, "\r"};
    struct Case {
        const char *name;
        std::function<void(QWidget &)> edit;
        QString shown;
    };
    // Each way of entering a break between "a" and "b" must give one block per break and a mirror
    // with "\r\n"; the pasted line and paragraph separators, 0xFDD0 and the lone "\r" each become
    // a break, so "1…5" arrives as five lines.
    const Case cases[] = {
        {"shift+Return",
            [&](QWidget &w) {
                press(w, {Qt::Key_Return, Shift, "\r"});
            },
            "a\nb"},
        {"ctrl+Return",
            [&](QWidget &w) {
                press(w, {Qt::Key_Return, Ctrl, "\r"});
            },
            "a\nb"},
        {"alt+shift+Enter on the keypad",
            [&](QWidget &w) {
                press(w, {Qt::Key_Enter, Qt::AltModifier | Shift | Qt::KeypadModifier, "\r"});
            },
            "a\nb"},
        {"a typed line separator",
            [&](QWidget &w) {
                press(w, {0, Qt::NoModifier, QStringLiteral("\u2028")});
            },
            "a\nb"},
        {"pasted separators and frame marks",
            [&](QWidget &w) { paste(w, QStringLiteral("1\u20282\u20293\uFDD04\r5")); }, "a1\n2\n3\n4\n5b"},
        {"a committed line separator", [&](QWidget &w) { commit(w, QStringLiteral("中\u2028文")); }, "a中\n文b"},
        // The box's own plain text shows a no-break space as a space.
        {"a pasted no-break space", [&](QWidget &w) { paste(w, QStringLiteral("x\u00A0y")); }, "ax yb"},
        {"a typed no-break space",
            [&](QWidget &w) {
                // A typed no-break space is shown as a plain space.
                press(w, {Qt::Key_Space, Shift, QStringLiteral("\u00A0")});
            },
            "a b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Box box("ab", 1, 1);
        c.edit(box.view);
        EXPECT_EQ(box.view.editor()->text(), c.shown);
        EXPECT_EQ(box.view.editor()->document()->blockCount(), c.shown.count('\n') + 1);
        expectMirrored(box.view);
        // Undone and redone, the mirror still follows.
        press(box.view, {Qt::Key_Z, Ctrl});
        EXPECT_EQ(box.view.document().plainText(), "ab");
        press(box.view, ret);
        expectMirrored(box.view);
    }
    // Stored text from outside with such separators is taken as the same lines.
    Box stored("", 0, 0);
    // A stored text with a line separator and a no-break space loads as two lines and a plain
    // space.
    stored.view.document().clear();
    stored.view.document().appendPlainText(QStringLiteral("p\u2028q\u00A0r"), 0, 0, true);
    EXPECT_EQ(stored.view.editor()->text(), "p\nq r");
    expectMirrored(stored.view);
}

TEST(TextEditing, CapacityRefusesTheRestOnWholeCharacters)
{
    // A cost per UTF-16 unit, a line break counting two as its stored "\r\n" does.
    const auto cost = [](QStringView s) { return s.size() + s.count(u'\n'); };
    const QString family = QStringLiteral("\U0001F469\u200D\U0001F469\u200D\U0001F467"); // 8 units
    const QString accented = QStringLiteral("e\u0301");
    const auto paste = [](TextBox &view, const QString &text) {
        QApplication::clipboard()->setText(text);
        press(view, {Qt::Key_V, Ctrl});
    };
    const auto commit = [](TextBox &view, const QString &text) {
        QInputMethodEvent e;
        e.setCommitString(text);
        QApplication::sendEvent(&view, &e);
    };
    struct Case {
        const char *name;
        QString text;
        int anchor, caret;
        std::function<void(TextBox &)> edit;
        QString expected;
    };
    // Capacity 10 under that cost: a break costs 2, so "123456789" (9) refuses Return; "12345"
    // plus "a" is 6 and the 8-unit family would make 14, so it is dropped whole; with 2 to 8
    // selected, 4 remain, so 6 pasted characters fit.
    const Case cases[] = {
        {"a key past the capacity", "123456789", 9, 9,
            [](TextBox &v) {
                press(v, ch('a'));
                press(v, ch('b'));
            },
            "123456789a"},
        {"Return needs room for its two", "123456789", 9, 9, [](TextBox &v) { press(v, {Qt::Key_Return}); },
            "123456789"},
        {"a paste is cut to what fits", "12345", 5, 5, [&](TextBox &v) { paste(v, "abcdefgh"); }, "12345abcde"},
        {"an emoji sequence is never split", "12345", 5, 5, [&](TextBox &v) { paste(v, "a" + family); }, "12345a"},
        {"nor a letter and its accent", "12345678", 8, 8, [&](TextBox &v) { paste(v, "x" + accented); }, "12345678x"},
        {"a paste in place of a selection has its room", "1234567890", 2, 8,
            [&](TextBox &v) { paste(v, "abcdefghij"); }, "12abcdef90"},
        {"a key in place of a selection when full", "1234567890", 0, 1, [](TextBox &v) { press(v, ch('z')); },
            "z234567890"},
        {"a commit is cut as well", "1234567", 7, 7, [&](TextBox &v) { commit(v, QStringLiteral("中文字")); },
            "1234567中文字"},
        {"a commit past the capacity", "123456789", 9, 9, [&](TextBox &v) { commit(v, QStringLiteral("中文")); },
            "123456789中"},
        {"a full box takes nothing", "1234567890", 10, 10,
            [&](TextBox &v) {
                paste(v, "x");
                commit(v, "y");
            },
            "1234567890"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Box box(c.text, c.anchor, c.caret);
        // The capacity is set after loading and before the edit.
        box.view.editor()->setCapacity(10, cost);
        c.edit(box.view);
        EXPECT_EQ(box.view.editor()->text(), c.expected);
        expectMirrored(box.view);
    }
    // A stored text longer than the capacity is shown whole; it only takes no more.
    Box stored("", 0, 0);
    stored.view.editor()->setCapacity(10, cost);
    stored.view.document().clear();
    // Twelve units loaded over a capacity of 10 stay whole, and a typed x is refused.
    stored.view.document().appendPlainText("123456789012", 0, 0, false);
    EXPECT_EQ(stored.view.editor()->text(), "123456789012");
    press(stored.view, ch('x'));
    EXPECT_EQ(stored.view.editor()->text(), "123456789012");
}

TEST(TextEditing, ComposingIsNoEditAndKeepsTheUndoHistory)
{
    // One line long enough that every composing step counted as the whole line would pass the
    // history's bound within the steps below.
    const QString line = QStringLiteral("答案 ab ").repeated(int(TextEditor::kUndoCharacters / 40 / 6));
    const int length = int(line.size());
    Box box(line, length / 2, length / 2);
    press(box.view, ch('a'));
    ASSERT_TRUE(box.view.editor()->document()->isUndoAvailable());
    int changes = 0;
    QObject::connect(&box.view, &RichView::changed, [&] { ++changes; });
    // The revision is kept to prove the document is untouched while composing.
    const quint64 revision = box.view.document().revision();
    const QString pinyin = "zhonghuarenmingongheguo";
    for (int i = 0; i < 30; ++i) {
        // The preedit grows one letter per event and starts over after all 23 letters.
        const QString preedit = pinyin.left(i % pinyin.size() + 1);
        QInputMethodEvent e(preedit, {{QInputMethodEvent::Cursor, int(preedit.size()), 1, {}}});
        QApplication::sendEvent(&box.view, &e);
    }
    QApplication::processEvents();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(box.view.document().revision(), revision) << "the mirror is not touched while composing";
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("中"));
    QApplication::sendEvent(&box.view, &commit);
    QApplication::processEvents();
    EXPECT_EQ(changes, 1);
    expectMirrored(box.view);
    // The commit and the key before it, each a step to undo.
    press(box.view, {Qt::Key_Z, Ctrl});
    EXPECT_EQ(box.view.editor()->text().size(), length + 1);
    press(box.view, {Qt::Key_Z, Ctrl});
    EXPECT_EQ(box.view.editor()->text(), line);
    expectMirrored(box.view);
}
