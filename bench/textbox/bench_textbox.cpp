// Typing into and undoing in a written-answer box holding 100,000 characters (a text-editing
// RichView standing in a page, growing with its text as the paper window grows it), next to a
// QPlainTextEdit holding the same text. Each edit is a key typed at another place of the
// text, so each is a step of its own to undo; every key is timed with the events it leaves to
// process (layout, painting). Prints the median key of each and their ratio, and how much the
// process grew over 200 edits in the box, beside their targets. Then the same text as one
// line: pinyin composed in the box (preedit updates, nothing committed) next to keys typed in
// QPlainTextEdit at the same place, and whether the box's undo history outlived composing.
// Run offscreen from a Release build: QT_QPA_PLATFORM=offscreen bench_textbox [runs]

#include "bench/support/Median.h"
#include "bench/support/ProcStatus.h"
#include "platform/richview/RichView.h"
#include "platform/richview/TextBox.h"
#include "platform/richview/TextEditor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextStream>

#include <cstdio>
#include <functional>

namespace {

constexpr int kCharacters = 100000;
constexpr int kEdits = 200;
constexpr int kPreedits = 30;
constexpr double kTimeTarget = 1.5;
constexpr double kMemoryTargetMb = 20;
constexpr int kBoxWidth = 900;
constexpr QSize kWindow(960, 700);

QString answerText()
{
    // Lines of a student's written answer: Chinese with some Latin, a line break now and then.
    const QString sentence
        = QStringLiteral("植物在光照下把二氧化碳和水合成有机物，并释放氧气。Photosynthesis 需要叶绿体。");
    QString text;
    text.reserve(kCharacters);
    int n = 0;
    while (text.size() < kCharacters) {
        text += sentence;
        if (++n % 6 == 0)
            text += QLatin1Char('\n');
    }
    text.truncate(kCharacters);
    return text;
}

// The places the edits go to: spread over the text, never adjacent, the same for both.
int placeOf(int edit)
{
    return int((qint64(edit) * 7919 * 37) % (kCharacters - 10)) + 5;
}

struct Editor {
    QWidget *keys; // receives the key events
    std::function<void(int)> placeCaret;
    std::function<QString()> text;
};

// The event sent and the events it leaves to process, in ms.
double timed(QWidget *target, QEvent *event)
{
    QElapsedTimer t;
    t.start();
    QApplication::sendEvent(target, event);
    QApplication::processEvents();
    return double(t.nsecsElapsed()) / 1e6;
}

double typeAndUndo(const Editor &e, std::vector<double> &typing, std::vector<double> &undoing)
{
    const auto key = [&](int k, Qt::KeyboardModifiers mods, const QString &text) {
        QKeyEvent press(QEvent::KeyPress, k, mods, text);
        return timed(e.keys, &press);
    };
    for (int i = 0; i < kEdits; ++i) {
        e.placeCaret(placeOf(i));
        QApplication::processEvents();
        const char c = char('a' + i % 26);
        typing.push_back(key(Qt::Key_A + i % 26, Qt::NoModifier, QString(QLatin1Char(c))));
    }
    const double grown = bench::statusMb("VmRSS");
    for (int i = 0; i < kEdits; ++i)
        undoing.push_back(key(Qt::Key_Z, Qt::ControlModifier, QString()));
    return grown;
}

// Pinyin growing key by key before a candidate is chosen; the composition ends uncommitted.
void compose(QWidget *target, std::vector<double> &updates)
{
    const QString pinyin = QStringLiteral("zhonghuarenmingongheguo");
    for (int i = 0; i < kPreedits; ++i) {
        const QString preedit = pinyin.left(i % pinyin.size() + 1);
        QInputMethodEvent update(preedit, {{QInputMethodEvent::Cursor, int(preedit.size()), 1, {}}});
        updates.push_back(timed(target, &update));
    }
    QInputMethodEvent end;
    QApplication::sendEvent(target, &end);
}

void typeKeys(QWidget *target, std::vector<double> &keys)
{
    for (int i = 0; i < kPreedits; ++i) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A + i % 26, Qt::NoModifier, QString(QLatin1Char(char('a' + i % 26))));
        keys.push_back(timed(target, &press));
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const QString text = answerText();

    // The box as the paper window has it: in a page, its style, margins and width, growing
    // with its text and the page laid out again after each change.
    rv::RichView page;
    page.resize(kWindow);
    auto *box = new rv::TextBox(&page);
    box->setObjectName(QStringLiteral("UserAnswer"));
    rv::TextStyle style;
    style.fontName = QStringLiteral("隶书");
    style.size = 14;
    style.color = Qt::blue;
    auto sheet = std::make_shared<rv::StyleSheet>();
    sheet->textStyleRef(0) = style;
    box->setStyles(sheet);
    box->setMargins(20, 10, 20, 0);
    box->resize(kBoxWidth, 30);
    QObject::connect(box, &rv::RichView::changed, box, [&page, box] {
        const int height = box->documentHeightFor(box->width());
        if (height > 30 && height != box->height()) {
            box->setFixedHeight(height);
            const int v = page.scrollPosition();
            page.document().markChanged();
            page.format();
            page.setScrollPosition(v);
        }
    });
    page.document().insertControl(QStringLiteral("UserAnswer"), box, rv::VAlign::AbsMiddle);
    page.show();

    QPlainTextEdit plain;
    plain.resize(kWindow);
    plain.setFont(style.font());
    plain.show();

    std::vector<double> ours, raw, oursUndo, rawUndo;
    double grownMb = 0, startMb = 0, rawGrownMb = 0;
    for (int run = 0; run < runs; ++run) {
        box->document().clear();
        box->document().appendPlainText(text, 0, 0, false);
        box->format();
        box->setFixedHeight(box->documentHeight());
        page.format();
        box->setFocus();
        QApplication::processEvents();
        const double before = bench::statusMb("VmRSS");
        const Editor boxEditor {
            box, [box](int p) { box->editor()->select(p, p); }, [box] { return box->editor()->text(); }};
        const double after = typeAndUndo(boxEditor, ours, oursUndo);
        if (box->editor()->text() != text) {
            std::fprintf(stderr, "bench_textbox: undo did not give the text back\n");
            return 1;
        }
        if (run == 0 || after - before > grownMb) {
            grownMb = after - before;
            startMb = before;
        }

        plain.setPlainText(text);
        plain.setFocus();
        QApplication::processEvents();
        const double rawBefore = bench::statusMb("VmRSS");
        const Editor plainEditor {&plain,
            [&plain](int p) {
                QTextCursor c = plain.textCursor();
                c.setPosition(p);
                plain.setTextCursor(c);
            },
            [&plain] { return plain.toPlainText(); }};
        rawGrownMb = std::max(rawGrownMb, typeAndUndo(plainEditor, raw, rawUndo) - rawBefore);
    }

    // One line of the whole text, composed in at its middle.
    const QString line = QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const int middle = int(line.size()) / 2;
    std::vector<double> preedits, lineKeys;
    bool historyKept = true;
    for (int run = 0; run < runs; ++run) {
        box->document().clear();
        box->document().appendPlainText(line, 0, 0, false);
        box->format();
        box->setFixedHeight(box->documentHeight());
        page.format();
        box->setFocus();
        box->editor()->select(middle, middle);
        QApplication::processEvents();
        QKeyEvent x(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QApplication::sendEvent(box, &x);
        compose(box, preedits);
        QApplication::processEvents();
        historyKept = historyKept && box->editor()->document()->isUndoAvailable();
        box->editor()->undo();
        historyKept = historyKept && box->editor()->text() == line;

        plain.setPlainText(line);
        plain.setFocus();
        QTextCursor c = plain.textCursor();
        c.setPosition(middle);
        plain.setTextCursor(c);
        QApplication::processEvents();
        typeKeys(&plain, lineKeys);
    }

    const double typed = bench::median(ours), typedRaw = bench::median(raw);
    const double undone = bench::median(oursUndo), undoneRaw = bench::median(rawUndo);
    const auto verdict = [](bool holds) { return holds ? "holds" : "missed"; };
    std::printf("%d characters, %d edits a run, %d runs; medians of every key\n", kCharacters, kEdits, runs);
    std::printf("  typing a key:  written-answer box %7.3f ms, QPlainTextEdit %7.3f ms: ratio %.2f (target at most "
                "%.1f: %s)\n",
        typed, typedRaw, typed / typedRaw, kTimeTarget, verdict(typed / typedRaw <= kTimeTarget));
    std::printf("  undoing a key: written-answer box %7.3f ms, QPlainTextEdit %7.3f ms: ratio %.2f (target at most "
                "%.1f: %s)\n",
        undone, undoneRaw, undone / undoneRaw, kTimeTarget, verdict(undone / undoneRaw <= kTimeTarget));
    std::printf("  memory after %d edits: written-answer box %+.1f MB over %.1f MB (target at most %.0f MB: %s), "
                "QPlainTextEdit %+.1f MB\n",
        kEdits, grownMb, startMb, kMemoryTargetMb, verdict(grownMb <= kMemoryTargetMb), rawGrownMb);
    const double preedit = bench::median(preedits), lineKey = bench::median(lineKeys);
    std::printf("  composing in one line of %d characters, %d preedit updates a run: a preedit update in the "
                "box %7.3f ms, a key in QPlainTextEdit %7.3f ms: ratio %.2f (target at most %.1f: %s); undo "
                "history kept: %s\n",
        int(line.size()), kPreedits, preedit, lineKey, preedit / lineKey, kTimeTarget,
        verdict(preedit / lineKey <= kTimeTarget), historyKept ? "yes" : "no (missed)");
    return 0;
}
