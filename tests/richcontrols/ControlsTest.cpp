/*
 * Exercises the rich controls through their public calls and through Qt events sent straight to
 * the widgets: image buttons and their cycling states, hover balloons tied to one owner, the flash
 * control's loading, the lazily created media player, and the two-column link graph. The mouse and
 * drag helpers deliver events synchronously with QApplication::sendEvent, so each expectation can
 * run right after the event without an event loop. The Graph fixture builds a graph in SetUp and
 * records every object-init callback as one letter, so tests can check which kinds of objects were
 * created and in what order.
 */
#include "platform/richcontrols/BalloonHint.h"
#include "platform/richcontrols/FlashControl.h"
#include "platform/richcontrols/HintLabel.h"
#include "platform/richcontrols/ImageButton.h"
#include "platform/richcontrols/MediaBackend.h"
#include "platform/richcontrols/MediaPlayer.h"
#include "platform/richcontrols/SimpleGraph.h"

#include <QAction>
#include <QApplication>
#include <QEnterEvent>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// A release reports no buttons held and every other type reports the left button held, as during a
// left-button drag. The global position is mapped from the local one so both coordinates agree.
void mouse(QWidget *w, QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent e(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// The midpoint move gives the widget more than one move before the release; for node 3 at (109,64)
// and node 2 at (279,24) the moves go to (194,44) and then (279,24).
void drag(QWidget *w, QPoint from, QPoint to)
{
    mouse(w, QEvent::MouseButtonPress, from);
    mouse(w, QEvent::MouseMove, (from + to) / 2);
    mouse(w, QEvent::MouseMove, to);
    mouse(w, QEvent::MouseButtonRelease, to);
}

// QRect::center uses the inclusive right and bottom edges, so a 120x30 rect at (50,50) gives
// (109,64), not (110,65).
QPoint centre(const rc::GraphNode *n)
{
    return n->rect.center();
}

TEST(ImageButton, ChoiceTogglesAndTrueFalseCyclesThroughThreeStates)
{
    rc::ImageButton choice;
    choice.setHint(QStringLiteral("x"));
    choice.setShowHint(true);
    // A step also replaces the hint with the new index as text and turns hint display off, as the
    // next three expectations show.
    choice.stepImage(2);
    EXPECT_EQ(choice.imageIndex(), 1);
    EXPECT_EQ(choice.hint(), QStringLiteral("1"));
    EXPECT_FALSE(choice.showHint());
    choice.stepImage(2);
    EXPECT_EQ(choice.imageIndex(), 0); // two clicks: off again

    rc::ImageButton judge;
    QList<int> seen;
    // With three states each step advances by one and wraps after index 2.
    for (int i = 0; i < 3; ++i) {
        judge.stepImage(3);
        seen << judge.imageIndex();
    }
    EXPECT_EQ(seen, QList<int>({1, 2, 0})); // three clicks back to unset

    judge.setImageIndex(-4); // a damaged state restarts the cycle
    judge.stepImage(3);
    EXPECT_EQ(judge.imageIndex(), 0);
}

// click() has to contain the handler's exception; if it propagated, the test would abort at the
// click.
TEST(ImageButton, ClickHandlerAndLocking)
{
    rc::ImageButton b;
    int clicks = 0;
    QWidget *sender = nullptr;
    b.setClickHandler([&](QWidget *s) {
        ++clicks;
        sender = s;
        throw std::runtime_error("a handler error never leaves the event");
    });
    b.click();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(sender, &b);
    b.setClickHandler({}); // a locked page
    // With an empty handler a click does nothing, so the count stays at 1.
    b.click();
    EXPECT_EQ(clicks, 1);
}

// The free functions read the properties through a plain QWidget pointer; a widget that never had
// a tag, and a null pointer, both give 0.
TEST(ImageButton, PropertiesReadThroughAnyWidget)
{
    rc::ImageButton b;
    QWidget *w = &b;
    b.setTag(7);
    b.setGroup(2);
    rc::setAnswerOf(w, QStringLiteral("C"));
    EXPECT_EQ(rc::tagOf(w), 7);
    EXPECT_EQ(rc::groupOf(w), 2);
    EXPECT_EQ(rc::answerOf(w), QStringLiteral("C"));
    EXPECT_FALSE(b.isOn());
    // One step of a two-state cycle makes the button on; setOn(false) sets the index back to 0.
    b.stepImage(2);
    EXPECT_TRUE(b.isOn());
    b.setOn(false);
    EXPECT_EQ(b.imageIndex(), 0);
    QWidget plain;
    EXPECT_EQ(rc::tagOf(&plain), 0);
    EXPECT_EQ(rc::tagOf(nullptr), 0);
}

// States 0 to 2 each have a text and any other state has an empty one; the reverse lookup maps any
// unknown text to 0.
TEST(ImageButton, JudgeStateTexts)
{
    EXPECT_EQ(rc::judgeStateText(0), QStringLiteral("未选"));
    EXPECT_EQ(rc::judgeStateText(1), QStringLiteral("对"));
    EXPECT_EQ(rc::judgeStateText(2), QStringLiteral("错"));
    EXPECT_EQ(rc::judgeStateText(3), QString());
    EXPECT_EQ(rc::judgeIndexOfText(QStringLiteral("对")), 1);
    EXPECT_EQ(rc::judgeIndexOfText(QStringLiteral("错")), 2);
    EXPECT_EQ(rc::judgeIndexOfText(QStringLiteral("未选")), 0);
    EXPECT_EQ(rc::judgeIndexOfText(QStringLiteral("?")), 0);
}

TEST(BalloonHint, ShowsOnHoverForItsOwnerOnly)
{
    QWidget window;
    auto *a = new rc::HintLabel(&window);
    auto *b = new rc::HintLabel(&window);
    a->setHint(QStringLiteral("提示甲"));
    a->setShowHint(true);
    b->setHint(QStringLiteral("提示乙"));

    // The same enter event is sent to both labels; only the fact of entering matters here.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(b, &enter); // hints off: nothing
    // b has a hint but never had showHint set, so no balloon exists for it.
    EXPECT_EQ(rc::BalloonHint::of(b), nullptr);

    QApplication::sendEvent(a, &enter);
    rc::BalloonHint *balloon = rc::BalloonHint::of(a);
    ASSERT_NE(balloon, nullptr);
    EXPECT_TRUE(balloon->isShowing());
    EXPECT_EQ(balloon->text(), QStringLiteral("提示甲"));
    EXPECT_EQ(balloon->owner(), a);
    EXPECT_LE(balloon->width(), rc::BalloonHint::MaxWidth);

    // hideFor only hides a balloon whose owner is the widget passed, so naming b leaves a's
    // balloon up.
    rc::BalloonHint::hideFor(b); // not its owner: stays
    EXPECT_TRUE(balloon->isShowing());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(a, &leave);
    EXPECT_FALSE(balloon->isShowing());

    // A long hint wraps inside the maximum width.
    rc::BalloonHint::showFor(a, QString(200, QChar(u'长')));
    // A 200-character hint must wrap rather than widen the balloon past MaxWidth.
    EXPECT_LE(balloon->width(), rc::BalloonHint::MaxWidth);
    delete a; // the owner going away hides its balloon
    EXPECT_FALSE(balloon->isVisible());
}

TEST(FlashControl, LoadingRewindsAndStarts)
{
    rc::FlashControl f;
    EXPECT_FALSE(f.isPlaying());
    // Setting a movie starts playing at once, without a separate play call.
    f.setMovie(QStringLiteral("a\\m.swf"));
    EXPECT_TRUE(f.isPlaying());
    const int loads = f.loadCount();
    f.stopPlay();
    EXPECT_FALSE(f.isPlaying());
    f.setMovie(QStringLiteral("blank.swf"));
    f.setMovie(QStringLiteral("a\\m.swf"));
    // Every setMovie counts as one load, even after stopPlay, so two more calls add exactly 2.
    EXPECT_EQ(f.loadCount(), loads + 2);
    EXPECT_EQ(f.movie(), QStringLiteral("a\\m.swf"));

    int entered = 0;
    f.setEnterHandler([&](QWidget *) { ++entered; });
    // A focus-in event is what runs the enter handler; one event gives one call.
    QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
    QApplication::sendEvent(&f, &in);
    EXPECT_EQ(entered, 1);
}

TEST(MediaPlayer, RealPlayerIsMadeOnlyWhenAFileOpens)
{
    rc::QtMediaPlayer player;
    // Until a file opens successfully there is no backend, so play fails and mode stays NotOpen.
    EXPECT_FALSE(player.backendCreated());
    EXPECT_FALSE(player.isOpen());
    EXPECT_FALSE(player.play());
    player.setFileName(QStringLiteral("/nonexistent/sound.mp3"));
    EXPECT_FALSE(player.open());
    EXPECT_FALSE(player.errorString().isEmpty());
    // A failed open sets an error text but still creates no backend.
    EXPECT_FALSE(player.backendCreated());
    player.stop();
    player.close();
    EXPECT_EQ(player.mode(), rc::IMediaPlayer::Mode::NotOpen);
}

// The module holding QtMultimedia is looked for on the first file opened: a missing one fails
// the open with its path, and the player stays as if nothing were open; the built one makes a
// real player that opens the file.
TEST(MediaPlayer, ModuleIsLoadedOnTheFirstOpen)
{
    QTemporaryDir dir;
    const QString sound = dir.filePath(QStringLiteral("sound.wav"));
    QFile file(sound);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A tenth of a second of 8 kHz mono silence.
    const quint32 samples = 800;
    QByteArray wav("RIFF");
    // Appends a value low byte first, as WAV requires; 16000 becomes the bytes 0x80, 0x3E, 0, 0.
    const auto le32 = [&wav](quint32 v) {
        for (int i = 0; i < 4; ++i)
            wav.append(char((v >> (8 * i)) & 0xff));
    };
    const auto le16 = [&wav](quint16 v) {
        wav.append(char(v & 0xff));
        wav.append(char(v >> 8));
    };
    // The RIFF size is the 36 header bytes after this field plus the data: 36 + 800 * 2 = 1636.
    le32(36 + samples * 2);
    wav.append("WAVEfmt ");
    // The fmt chunk is 16 bytes: format 1 (PCM), one channel, 8000 Hz, a byte rate of 8000 * 2 =
    // 16000, a block of 2 bytes and 16 bits per sample.
    le32(16);
    le16(1);
    le16(1);
    le32(8000);
    le32(16000);
    le16(2);
    le16(16);
    wav.append("data");
    le32(samples * 2);
    // 800 16-bit samples of zero are 1600 bytes, a tenth of a second at 8000 Hz.
    wav.append(QByteArray(int(samples * 2), '\0'));
    file.write(wav);
    file.close();

    // The path points into the temporary directory, where no such file exists.
    rc::setMediaModulePath(dir.filePath(QStringLiteral("missing.so")));
    {
        rc::QtMediaPlayer player;
        player.setFileName(sound);
        EXPECT_FALSE(player.open());
        // The error must name the module path, so a failed load can be traced to it.
        EXPECT_TRUE(player.errorString().contains(QStringLiteral("missing.so"))) << player.errorString().toStdString();
        EXPECT_FALSE(player.backendCreated());
        EXPECT_EQ(player.mode(), rc::IMediaPlayer::Mode::NotOpen);
        EXPECT_FALSE(player.play());
    }

    rc::setMediaModulePath(QStringLiteral(CORVELLO_MEDIA_MODULE));
    rc::QtMediaPlayer player;
    player.setFileName(sound);
    ASSERT_TRUE(player.open()) << player.errorString().toStdString();
    EXPECT_TRUE(player.backendCreated());
    EXPECT_EQ(player.mode(), rc::IMediaPlayer::Mode::Stopped);
    player.close();
    EXPECT_EQ(player.mode(), rc::IMediaPlayer::Mode::NotOpen);
    // Clears the module path set above so it does not carry over to other tests in the process.
    rc::setMediaModulePath(QString());
}

class Graph : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Appends 'L' for a link and 'N' for anything else, giving the order in which objects were
        // made.
        graph.onObjectInit
            = [this](rc::SimpleGraph *, rc::GraphObject *o) { inits += QLatin1Char(o->isLink() ? 'L' : 'N'); };
        // Items pair up as left and right columns; the odd fifth item has no partner. Tags run 1
        // to 4 in input order, so odd tags are on the left.
        graph.addTwoColumnRows({"苹果", " apple ", "香蕉", "banana", "多余"});
    }
    rc::GraphNode *node(int tag) { return graph.findNodeByTag(tag); }

    rc::SimpleGraph graph;
    QString inits;
};

TEST_F(Graph, TwoColumnsOfTaggedNodes)
{
    // Height is 40 per row for 2 rows plus 20, giving 100.
    EXPECT_EQ(graph.size(), QSize(500, 2 * 40 + 20));
    ASSERT_EQ(graph.nodes().size(), 4u); // the odd last item is dropped
    EXPECT_EQ(inits, QStringLiteral("NNNN"));
    // The left column sits at x 50 and the right at x 220; rows start at y 10 and are 40 apart,
    // and every node is 120x30.
    EXPECT_EQ(node(1)->rect, QRect(50, 10, 120, 30));
    EXPECT_EQ(node(2)->rect, QRect(220, 10, 120, 30));
    EXPECT_EQ(node(3)->rect, QRect(50, 50, 120, 30));
    EXPECT_EQ(node(4)->text, QStringLiteral("banana"));
    // The surrounding spaces of " apple " are trimmed.
    EXPECT_EQ(node(2)->text, QStringLiteral("apple"));
    EXPECT_EQ(node(5), nullptr);
}

TEST_F(Graph, DraggingBetweenNodesLinksThem)
{
    int clicks = 0;
    graph.onClick = [&](QWidget *) { ++clicks; };
    graph.setCommandMode(rc::SimpleGraph::cmInsertLink);
    drag(&graph, centre(node(3)), centre(node(2)));
    ASSERT_EQ(graph.linkTags().size(), 1u);
    // The link is stored as (from, to) in drag order, while hasLink accepts either order.
    EXPECT_EQ(graph.linkTags()[0], std::make_pair(3, 2));
    EXPECT_TRUE(graph.hasLink(2, 3));
    EXPECT_EQ(graph.linkCount(node(3)), 1);
    // One finished link returns the graph to edit mode, and drawing it fires the init callback
    // once more with 'L'.
    EXPECT_EQ(graph.commandMode(), rc::SimpleGraph::cmEdit);
    EXPECT_EQ(inits, QStringLiteral("NNNNL"));
    EXPECT_EQ(clicks, 0);

    // Dropping on empty space or on the same node draws nothing; it is a click.
    drag(&graph, centre(node(1)), QPoint(450, 90));
    // This ends 10 pixels to the right of node 1's centre, still inside node 1.
    drag(&graph, centre(node(1)), centre(node(1)) + QPoint(10, 0));
    EXPECT_EQ(graph.linkTags().size(), 1u);
    EXPECT_EQ(clicks, 2);

    // A locked (disabled) graph takes no links.
    graph.setEnabled(false);
    // The drag lands on a real node, but the disabled graph still adds no link.
    drag(&graph, centre(node(1)), centre(node(4)));
    EXPECT_EQ(graph.linkTags().size(), 1u);
}

TEST_F(Graph, DeleteFromTheContextMenuAndWithNodes)
{
    graph.insertLink(node(1), node(2));
    graph.insertLink(node(3), node(4));
    // Linking a node to itself or to null creates nothing and returns null.
    EXPECT_EQ(graph.insertLink(node(1), node(1)), nullptr);
    EXPECT_EQ(graph.insertLink(node(1), nullptr), nullptr);

    // Clicking on a link selects it; "删除" removes the selection.
    const QPoint onLink = (node(3)->rect.center() + node(4)->rect.center()) / 2;
    // A press and release at one point is a click; the point lies midway between nodes 3 and 4, at
    // (194,64), on their link.
    mouse(&graph, QEvent::MouseButtonPress, onLink);
    mouse(&graph, QEvent::MouseButtonRelease, onLink);
    ASSERT_EQ(graph.selectedObjects().size(), 1u);
    EXPECT_TRUE(graph.selectedObjects()[0]->isLink());
    EXPECT_EQ(graph.deleteAction()->text(), QStringLiteral("删除"));
    int deleted = 0;
    graph.onDeleted = [&](QWidget *) { ++deleted; };
    // Triggering the action deletes the selection and calls onDeleted once.
    graph.deleteAction()->trigger();
    EXPECT_EQ(deleted, 1);
    EXPECT_FALSE(graph.hasLink(3, 4));
    EXPECT_TRUE(graph.hasLink(1, 2));

    // A deleted node takes its links with it; the objects keep their order.
    graph.insertLink(node(3), node(2));
    graph.select(node(2));
    // The count is 1 for the node alone, yet both links on node 2 (from 1 and from 3) go with it.
    // Nodes 1, 3 and 4 remain, so object 2 is tag 4.
    EXPECT_EQ(graph.deleteSelected(), 1);
    EXPECT_TRUE(graph.linkTags().empty());
    EXPECT_EQ(graph.objectCount(), 3);
    EXPECT_EQ(graph.object(2)->tag, 4);
}

} // namespace
