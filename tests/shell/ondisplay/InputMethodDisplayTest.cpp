// Chinese composed in the written-answer box of a paper window with a real input method
// (fcitx5 with pinyin, through its Qt front end), the keys typed through the X server: the
// composition shows in the box, the candidate list opens under the caret wherever it is, and
// what is committed is what the window collects.

#include "tests/support/CycleFixture.h"
#include "tests/support/PaperWindowInput.h"
#include "tests/support/PinyinInputMethod.h"
#include "tests/support/XDisplay.h"

#include "client/data/DataInterface.h"
#include "client/papermodel/CswType.h"
#include "client/papermodel/PaperXml.h"
#include "client/papers/PaperOpener.h"
#include "client/papers/PreviewBaseFrm.h"
#include "client/shell/Entry.h"
#include "platform/base/Ansi.h"
#include "platform/db/Recordset.h"
#include "platform/richview/RichView.h"
#include "platform/richview/TextBox.h"
#include "platform/richview/TextEditor.h"
#include "platform/winui/Fonts.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QPointer>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using testing_support::PinyinInputMethod;

namespace {

testing_support::XDisplay *g_display = nullptr;

constexpr int kWaitMs = 30000;
// What follows a composition the box has been sent (painting it, fcitx5 moving its window)
// takes a moment, not the start of a program.
constexpr int kShownMs = 10000;

// What the input method has sent the box: the composition of the moment and every commit.
struct Compositions : QObject {
    QString preedit;
    QString committed;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::InputMethod) {
            const auto *im = static_cast<QInputMethodEvent *>(e);
            preedit = im->preeditString();
            committed += im->commitString();
        }
        return false;
    }
};

// Whether a pixel clearly shows something drawn over the background.
bool drawnOver(QRgb c, QRgb background)
{
    return std::abs(qRed(c) - qRed(background)) + std::abs(qGreen(c) - qGreen(background))
        + std::abs(qBlue(c) - qBlue(background))
        > 96;
}

// The platform's comprehensive test with a written question, downloaded by the cycle and
// opened by the program's opener from its stored row, as the paper list opens it; the caret
// put in the written-answer box by a click through the server, with fcitx5 on.
class InputMethodInAnswerBox : public cycles_test::CycleFixture {
protected:
    InputMethodInAnswerBox()
    {
        winui::installFontSubstitutes();
        shell_testing::linkPictures(dir.path());
        initDataInterface();
    }
    ~InputMethodInAnswerBox() override
    {
        delete w.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        finalizeDataInterface();
    }

    void SetUp() override
    {
        ASSERT_TRUE(g_display) << "no X server of the test's own (Xvfb)";
        ime = std::make_unique<PinyinInputMethod>(*g_display);
        ASSERT_EQ(ime->error().toStdString(), "");

        signIn();
        runDownloadCycle();
        db::Recordset row;
        ASSERT_TRUE(row.open(conn(),
            QStringLiteral("select LocalFileName, ColumnType, FtpDownDate, FileID from Papers where EP_Title=:t"),
            {{QStringLiteral("t"), QStringLiteral("示例试卷二")}}));
        ASSERT_FALSE(row.isEmpty());
        PaperOpenRequest request;
        request.fileName = row.field(QStringLiteral("LocalFileName")).asString();
        request.columnType = row.field(QStringLiteral("ColumnType")).asInteger();
        request.ct = CswTypeOfFileName(request.fileName);
        request.publishDate = row.field(QStringLiteral("FtpDownDate")).asString();
        request.fileId = row.field(QStringLiteral("FileID")).asString();
        w = OpenPaperItem(request);
        ASSERT_TRUE(w);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        const QList<rv::TextBox *> written
            = paper_input::pageControls<rv::TextBox>(*w->page(), QStringLiteral("UserAnswer"));
        ASSERT_EQ(written.size(), 1);
        box = written[0];

        // The window gets the keyboard from the server, then a click puts the caret in the box.
        window = quint32(w->winId());
        ASSERT_TRUE(g_display->type(window, ""));
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->isActiveWindow(); }, kWaitMs));
        w->page()->scrollToItem(w->page()->document().findControl(box));
        ASSERT_TRUE(g_display->click(window, box->mapTo(w, QPoint(box->width() / 2, box->height() / 2))));
        ASSERT_TRUE(QTest::qWaitFor([&] { return box->hasFocus(); }, kWaitMs));
        // The box's own editor, or the box itself: whichever has the keyboard gets what the
        // input method sends.
        ASSERT_TRUE(QApplication::focusWidget());
        QApplication::focusWidget()->installEventFilter(&sent);
        ASSERT_TRUE(ime->composingInFocus(kWaitMs)) << "fcitx5 has no client with pinyin on in the box";
    }

    // The answer to the written question as the window collects it for its result.
    QString collected()
    {
        w->SyncOldUserAnswers();
        const TDecideScores &scores = w->scores();
        for (const TQestionAnswerStru &q : scores.StdAnswer.qPAnswer)
            for (const TQestionAnswerStru &a : scores.UserAnswer.qPAnswer)
                if (q.qzkg == ZkgSubjective && a.qid == q.qid && !a.qAnswer.isEmpty() && a.qAnswer[0].qstream)
                    return base::fromGb18030(*a.qAnswer[0].qstream);
        return {};
    }
    void key(int k) { QTest::keyClick(QApplication::focusWidget(), Qt::Key(k)); }

    // Where the caret is drawn, on the screen.
    QRect caretOnScreen() const
    {
        const QRect r = box->caretViewportRect();
        return QRect(box->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    // The screen from the caret to the box's right edge, over the caret's height within the
    // box (the caret of an empty box reaches over its frame).
    QImage lineAfter(const QRect &caret) const
    {
        const QRect shown(box->viewport()->mapToGlobal(QPoint(0, 0)), box->viewport()->size());
        return g_display->image(
            QRect(caret.right() + 1, caret.top(), shown.right() - caret.right(), caret.height()) & shown);
    }
    // Whether nothing is drawn on the line: one colour all along it.
    static bool blank(const QImage &line)
    {
        for (int y = 0; y < line.height(); ++y)
            for (int x = 0; x < line.width(); ++x)
                if (line.pixel(x, y) != line.pixel(0, 0))
                    return false;
        return !line.isNull();
    }
    // How wide what is drawn over the background of the line is (0: nothing), and whether
    // one row of it runs along at least nine tenths of that width: an underline or a
    // highlight, the marks of a composition, where plain letters leave gaps.
    static int drawnWidth(const QImage &line, QRgb background, bool *marked = nullptr)
    {
        int first = line.width(), last = -1, longest = 0;
        for (int y = 0; y < line.height(); ++y) {
            for (int x = 0, run = 0; x < line.width(); ++x) {
                run = drawnOver(line.pixel(x, y), background) ? run + 1 : 0;
                longest = std::max(longest, run);
                if (run) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
            }
        }
        const int width = std::max(last - first + 1, 0);
        if (marked)
            *marked = width > 0 && longest >= width * 9 / 10;
        return width;
    }
    // The candidate window, where it is on the screen; empty when it is not shown.
    QRect candidates() const
    {
        const quint32 shown = g_display->shownWindow(PinyinInputMethod::candidateWindowTitle());
        return shown ? g_display->geometry(shown) : QRect();
    }

    std::unique_ptr<PinyinInputMethod> ime;
    QPointer<TFrmPreviewBase> w;
    rv::TextBox *box = nullptr;
    quint32 window = 0;
    Compositions sent;
};

} // namespace

// "zhong" composed and committed with space three times: in the empty box, after the first
// "中", and at the start of the line again.
TEST_F(InputMethodInAnswerBox, PinyinShowsAtTheCaretWithItsCandidatesUnderItAndCommitsChinese)
{
    const struct {
        int offset; // where the caret is as the composition starts
        const char *after; // the box's text once it is committed
    } steps[] = {{0, "中"}, {1, "中中"}, {0, "中中中"}};
    std::vector<int> listedAt;
    for (const auto &step : steps) {
        SCOPED_TRACE(step.after);
        if (step.offset == 0)
            key(Qt::Key_Home);
        ASSERT_EQ(box->editor()->caret(), step.offset);
        const QRect caret = caretOnScreen();
        const bool atEnd = step.offset == box->editor()->text().size();
        // Once the last commit is painted, nothing after the caret.
        QImage before;
        if (atEnd) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return blank(before = lineAfter(caret)); }, kShownMs))
                << "the line after the caret is not empty to begin with";
        }

        ASSERT_TRUE(g_display->type(window, "zhong"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return sent.preedit == QStringLiteral("zhong"); }, kWaitMs))
            << "the box was sent " << sent.preedit.toStdString();
        EXPECT_EQ(box->editor()->text(), QString::fromUtf8(step.after).chopped(1)) << "a composition is not text yet";
        if (atEnd) {
            // Shown in the box from where the caret was, wider than a caret's mark (five
            // letters take more than a line's height), and marked as a composition.
            const QRgb background = before.pixel(0, 0);
            bool marked = false;
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return drawnWidth(lineAfter(caret), background, &marked) >= caret.height(); }, kShownMs))
                << "the composition does not show at the caret: " << drawnWidth(lineAfter(caret), background)
                << " pixels wide";
            EXPECT_TRUE(marked) << "the composition is not marked as one";
        }
        // The list of candidates opens right under the caret, as the box draws it while
        // composing.
        QRect listed, drawn;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                listed = candidates();
                drawn = caretOnScreen();
                return !listed.isEmpty() && std::abs(listed.left() - drawn.left()) <= 2
                    && std::abs(listed.top() - (drawn.bottom() + 1)) <= 2;
            },
            kShownMs))
            << "candidates at (" << listed.x() << ", " << listed.y() << "), the caret at (" << drawn.x() << ", "
            << drawn.y() << ") " << drawn.width() << "x" << drawn.height();
        listedAt.push_back(listed.left());

        ASSERT_TRUE(g_display->type(window, " "));
        ASSERT_TRUE(QTest::qWaitFor([&] { return box->editor()->text() == QString::fromUtf8(step.after); }, kWaitMs))
            << box->editor()->text().toStdString();
        EXPECT_EQ(sent.preedit, QString());
        EXPECT_EQ(box->editor()->caret(), step.offset + 1);
        EXPECT_TRUE(QTest::qWaitFor([&] { return candidates().isEmpty(); }, kShownMs));
    }
    // It moved along the line with the caret, and back.
    ASSERT_EQ(listedAt.size(), 3u);
    EXPECT_GT(listedAt[1], listedAt[0]);
    EXPECT_EQ(listedAt[2], listedAt[0]);
    EXPECT_EQ(sent.committed, QStringLiteral("中中中"));
    EXPECT_EQ(collected(), QStringLiteral("中中中"));
}

// The program runs in a session bus of its own, which fcitx5 and its Qt front end share; the X
// server comes before the application, which connects to it and to the input method as it
// starts. Without any of them it fails: nothing here is left to a machine's luck.
int main(int argc, char **argv)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    if (!listing && !testing_support::inOwnSessionBus()) {
        std::fprintf(stderr, "%s\n", qPrintable(testing_support::execInOwnSessionBus(argv)));
        return 1;
    }
    QTemporaryDir runtime;
    std::unique_ptr<testing_support::XDisplay> display;
    if (listing) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else {
        display = std::make_unique<testing_support::XDisplay>();
        if (display->name().isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(display->error()));
            return 1;
        }
        QProcessEnvironment env;
        display->addTo(env, runtime.path());
        for (const char *name : {"DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"})
            qputenv(name, env.value(QString::fromLatin1(name)).toLocal8Bit());
        qunsetenv("WAYLAND_DISPLAY");
        qunsetenv("XAUTHORITY");
        qputenv("QT_IM_MODULE", "fcitx");
        g_display = display.get();
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
