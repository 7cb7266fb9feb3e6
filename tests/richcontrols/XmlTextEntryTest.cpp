// Entries that keep only what XML can carry: whatever way a text comes in, the characters
// XML 1.0 forbids are left out and everything else lands where it was put.
#include "platform/richcontrols/XmlTextEntry.h"
#include "platform/richcontrols/FillBlankEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// What an entry is to the test: its text, its caret, and inserting at the caret as the
// program does.
struct Entry {
    std::unique_ptr<QWidget> widget;
    std::function<QString()> text;
    std::function<int()> caret;
    std::function<void(const QString &)> insert;
};

// An entry holding "前后" with the caret between the two.
Entry lineEdit()
{
    auto *e = new rc::FillBlankEdit; // a fill-in box keeps XML text by itself
    e->setText(QStringLiteral("前后"));
    e->setCursorPosition(1);
    return {std::unique_ptr<QWidget>(e), [e] { return e->text(); }, [e] { return e->cursorPosition(); },
        [e](const QString &t) { e->insert(t); }};
}

template <class Edit> Entry textEdit()
{
    auto *e = new Edit;
    rc::keepXmlText(e);
    e->setPlainText(QStringLiteral("前后"));
    QTextCursor c = e->textCursor();
    c.setPosition(1);
    e->setTextCursor(c);
    return {std::unique_ptr<QWidget>(e), [e] { return e->toPlainText(); }, [e] { return e->textCursor().position(); },
        [e](const QString &t) { e->insertPlainText(t); }};
}

enum class Way { Paste, InputMethod, Program };

TEST(XmlTextEntry, ForbiddenCharactersAreLeftOutHoweverTheTextComes)
{
    // Vertical tab, U+0001 and a lone surrogate go; the pair of the emoji stays whole.
    const QString incoming = QStringLiteral("a\x0b😀\x01") + QStringLiteral("b") + QChar(0xDC00);
    const QString kept = QStringLiteral("a😀b");
    const struct {
        const char *name;
        std::function<Entry()> make;
        bool undoesInOneStep;
    } kinds[] = {
        {"fill-in box", lineEdit, false},
        {"plain text edit", textEdit<QPlainTextEdit>, true},
        {"text edit", textEdit<QTextEdit>, true},
    };
    for (const auto &kind : kinds) {
        for (const Way way : {Way::Paste, Way::InputMethod, Way::Program}) {
            SCOPED_TRACE(std::string(kind.name) + " way " + std::to_string(int(way)));
            Entry e = kind.make();
            e.widget->show();
            e.widget->setFocus();
            switch (way) {
            case Way::Paste:
                QGuiApplication::clipboard()->setText(incoming);
                QTest::keyClick(e.widget.get(), Qt::Key_V, Qt::ControlModifier);
                break;
            case Way::InputMethod: {
                QInputMethodEvent commit;
                commit.setCommitString(incoming);
                QApplication::sendEvent(e.widget.get(), &commit);
                break;
            }
            case Way::Program:
                e.insert(incoming);
                break;
            }
            EXPECT_EQ(e.text(), QStringLiteral("前") + kept + QStringLiteral("后"));
            EXPECT_EQ(e.caret(), 1 + kept.size());
            if (kind.undoesInOneStep && way != Way::Program) {
                QTest::keyClick(e.widget.get(), Qt::Key_Z, Qt::ControlModifier);
                EXPECT_EQ(e.text(), QStringLiteral("前后"));
            }
        }
    }
}

// A change over several lines is looked through on every line it touched.
TEST(XmlTextEntry, EveryLineOfAChangeIsLookedThrough)
{
    QPlainTextEdit e;
    rc::keepXmlText(&e);
    e.setPlainText(QStringLiteral("一\n二"));
    QTextCursor c = e.textCursor();
    c.movePosition(QTextCursor::End);
    c.insertText(QStringLiteral("\x01x\ny\x0b\nz\x1f"));
    EXPECT_EQ(e.toPlainText(), QStringLiteral("一\n二x\ny\nz"));
}

} // namespace
