/*
 * Tests the free functions that insert controls, pictures and text into an rv::RichView page,
 * along with media playback, caret movement and guarded page building. Each test gets a fresh
 * fixture: a temporary program folder, used for relative picture paths and the error log, and an
 * empty page. Results are read back through the document, mostly as rv::dumpItem lines, and
 * through the returned controls. The Ex variants also append the new control to a ControlList; its
 * entries become null when the page is cleared.
 */
#include "client/widgets/RichInsert.h"
#include "platform/richcontrols/FillBlankEdit.h"
#include "platform/richcontrols/FlashControl.h"
#include "platform/richcontrols/HintLabel.h"
#include "platform/richcontrols/ImageButton.h"
#include "platform/richcontrols/MediaPlayer.h"
#include "platform/richcontrols/PictureControl.h"
#include "platform/richview/Dump.h"
#include "platform/richview/RichView.h"
#include "tests/support/TempProgramDir.h"

#include <QApplication>
#include <QFocusEvent>
#include <QImage>
#include <QMouseEvent>
#include <gtest/gtest.h>

// Readable failures for texts.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Builds count square pixmaps whose hues are 60 degrees apart, so each index holds a different
// picture.
rc::ImageList images(int size, int count)
{
    rc::ImageList list(QSize(size, size));
    for (int i = 0; i < count; ++i) {
        QPixmap pm(size, size);
        pm.fill(QColor::fromHsv(i * 60, 200, 200));
        list.add(pm);
    }
    return list;
}

class RichInsert : public ::testing::Test {
protected:
    rv::Document &doc() { return page.document(); }
    // Name of the last item; the page must not be empty.
    QString lastItemName() { return doc().itemName(doc().itemCount() - 1); }

    testing_support::TempProgramDir dir;
    rv::RichView page;
};

// A choice button adds a three-space text item after it; a true/false button adds nothing.
TEST_F(RichInsert, ChoiceButtonIsFollowedByThreeBlanksTrueFalseByNothing)
{
    int clicks = 0;
    // The last argument is the click handler; the value before it is the starting image index.
    rc::ImageButton *choice = InsertChoiseButton(page, images(22, 2), 0, [&](QWidget *) { ++clicks; });
    rc::ImageButton *judge = InsertJgChoiseButton(page, images(32, 3), 2, {});
    ASSERT_EQ(doc().itemCount(), 3);
    EXPECT_EQ(rv::dumpItem(doc(), 0),
        QStringLiteral("0 control s-5 Pp0 tag= name=Choise 'Choise' 22x22 rc::ImageButton 'Choise' mid"));
    EXPECT_EQ(rv::dumpItem(doc(), 1), QStringLiteral("1 text s0 -p0 tag= name= '   '"));
    // The true/false button is expected at 35x35 although its images are 32 pixels square.
    EXPECT_EQ(rv::dumpItem(doc(), 2),
        QStringLiteral("2 control s-5 -p0 tag= name=jgChoise 'jgChoise' 35x35 rc::ImageButton 'jgChoise' mid"));
    // The caret ends on the last inserted item.
    EXPECT_EQ(doc().currentItemNo(), 2);

    EXPECT_FALSE(choice->isTransparent());
    EXPECT_EQ(choice->tag(), 0);
    EXPECT_EQ(choice->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(judge->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(judge->imageIndex(), 2);
    EXPECT_EQ(judge->images().count(), 3);
    choice->click();
    EXPECT_EQ(clicks, 1);
}

TEST_F(RichInsert, ExFormsAppendTheControlAsTheLastElement)
{
    ControlList list;
    // The list starts with a null placeholder, which shows that Ex functions append rather than
    // write at a fixed index.
    list.append(nullptr);
    rc::ImageButton *c = InsertChoiseButtonEx(page, images(22, 2), 1, list, {});
    rc::ImageButton *j = InsertJgChoiseButtonEx(page, images(32, 3), 0, list, {});
    rc::FillBlankEdit *f = InsertFillBlankEditEx(page, list, QStringLiteral("初"), 80);
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list[1], c);
    EXPECT_EQ(list[2], j);
    EXPECT_EQ(list[3], f);
    // Emptying the page leaves no dangling entries.
    doc().clear();
    EXPECT_TRUE(list[3].isNull());
}

TEST_F(RichInsert, FillBlankBox)
{
    // The width 80 sets both the edit and the item's display size; the item stays resizable.
    rc::FillBlankEdit *e = InsertFillBlankEdit(page, QStringLiteral("abc"), 80);
    EXPECT_EQ(lastItemName(), FillBlankName);
    EXPECT_EQ(doc().itemText(0), FillBlankName);
    EXPECT_EQ(e->objectName(), FillBlankName);
    EXPECT_EQ(e->width(), 80);
    EXPECT_EQ(doc().itemAs<rv::ControlItem>(0)->displaySize().width(), 80);
    EXPECT_TRUE(doc().itemAs<rv::ControlItem>(0)->resizable);
    EXPECT_EQ(e->text(), QStringLiteral("abc"));
    EXPECT_EQ(e->maxLength(), 100);
    EXPECT_EQ(e->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_FALSE(e->hasFrame());
    EXPECT_TRUE(e->font().bold());
    EXPECT_EQ(e->palette().color(QPalette::Text), QColor(0, 0, 166));
    // 150 characters are cut to the maximum length of 100.
    e->setText(QString(150, QChar(u'x')));
    EXPECT_EQ(e->text().size(), 100);
}

TEST_F(RichInsert, HintLabelDropsLineBreaksFromItsHint)
{
    int clicks = 0;
    // Both CR and LF are dropped from the hint, so "a\r\nb\n" becomes "ab".
    rc::HintLabel *l
        = InsertHintLabel(page, QStringLiteral("看图"), QStringLiteral("a\r\nb\n"), [&](QWidget *) { ++clicks; });
    EXPECT_EQ(lastItemName(), HintName);
    EXPECT_EQ(l->objectName(), HintName);
    EXPECT_EQ(l->text(), QStringLiteral("看图"));
    EXPECT_EQ(l->hint(), QStringLiteral("ab"));
    EXPECT_TRUE(l->showHint());
    EXPECT_TRUE(l->font().bold());
    EXPECT_TRUE(l->font().underline());
    EXPECT_EQ(l->palette().color(QPalette::WindowText), QColor(0, 128, 0));
    EXPECT_EQ(doc().itemAs<rv::ControlItem>(0)->vAlign, rv::VAlign::AbsMiddle);
}

TEST_F(RichInsert, SoundIconCopiesTheTemplate)
{
    // Template whose picture, size and click handler the inserted sound icon is expected to take
    // over.
    rc::PictureControl speaker;
    QPixmap pm(24, 20);
    pm.fill(Qt::blue);
    speaker.setPicture(pm);
    speaker.resize(24, 20);
    QString played;
    speaker.setClickHandler([&](QWidget *w) { played = static_cast<rc::PictureControl *>(w)->helpKeyword(); });

    rc::PictureControl *p = InsertSoundImage(page, QStringLiteral("C:\\paper\\a.mp3"), speaker);
    EXPECT_EQ(rv::dumpItem(doc(), 0),
        QStringLiteral("0 control s-5 Pp0 tag= name=Sound 'Sound' 24x20 rc::PictureControl 'Sound' mid"));
    EXPECT_EQ(p->helpKeyword(), QStringLiteral("C:\\paper\\a.mp3"));
    EXPECT_EQ(p->cursor().shape(), Qt::PointingHandCursor);
    // Equal cache keys mean the new control shares the template's pixmap data instead of drawing a
    // copy.
    EXPECT_EQ(p->picture().cacheKey(), pm.cacheKey());
    // A release event despite the variable name; the copied handler runs on it and reads the sound
    // path from helpKeyword.
    QMouseEvent press(
        QEvent::MouseButtonRelease, QPointF(3, 3), QPointF(3, 3), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(p, &press);
    EXPECT_EQ(played, QStringLiteral("C:\\paper\\a.mp3"));
}

TEST_F(RichInsert, FlashMovie)
{
    int entered = 0;
    // The movie control takes the given 200x150 size, starts playing, shows no hint, and calls the
    // handler on focus-in.
    rc::FlashControl *f
        = InsertFlashControl(page, QStringLiteral("movie\\m.swf"), 200, 150, [&](QWidget *) { ++entered; });
    EXPECT_EQ(rv::dumpItem(doc(), 0),
        QStringLiteral("0 control s-5 Pp0 tag= name=flash 'flash' 200x150 rc::FlashControl 'flash' mid"));
    EXPECT_TRUE(doc().itemAs<rv::ControlItem>(0)->resizable);
    EXPECT_EQ(f->movie(), QStringLiteral("movie\\m.swf"));
    EXPECT_TRUE(f->isPlaying());
    EXPECT_FALSE(f->showHint());
    QFocusEvent in(QEvent::FocusIn);
    QApplication::sendEvent(f, &in);
    EXPECT_EQ(entered, 1);
}

// keepSize true keeps the image's own 10x8; false uses the given 40x30 and marks the picture
// transparent, except for the BMP.
TEST_F(RichInsert, PicturesKeepOrTakeSizeAndTransparency)
{
    QImage img(10, 8, QImage::Format_RGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(dir.file("p.png"), "PNG"));
    ASSERT_TRUE(img.save(dir.file("b.bmp"), "BMP"));
    ASSERT_TRUE(img.save(dir.file("j.jpg"), "JPEG"));
    dir.writeFile("bad.png", "not a picture");

    struct Case {
        const char *file;
        bool keepSize;
        const char *dumped;
    };
    const Case cases[] = {
        {"p.png", true, "picture s-3 tag= name= '' 10x8 mid"},
        {"p.png", false, "picture s-3 tag= name= '' 40x30 transparent mid"},
        {"b.bmp", false, "picture s-3 tag= name= '' 40x30 mid"}, // bitmaps never transparent
        {"j.jpg", false, "picture s-3 tag= name= '' 40x30 transparent mid"},
    };
    for (const Case &c : cases) {
        QString error;
        ASSERT_TRUE(InsertPictureItem(page, dir.file(c.file), c.keepSize, 40, 30, &error)) << error.toStdString();
        const int n = doc().itemCount() - 1;
        const QString line = rv::dumpItem(doc(), n);
        // Drops field 0 (the item index) and field 3 of the dump line: "picture s-3" is fields 1
        // and 2, and everything from field 4 on is kept.
        EXPECT_EQ(line.section(QLatin1Char(' '), 1, 2) + QLatin1Char(' ') + line.section(QLatin1Char(' '), 4),
            QString::fromUtf8(c.dumped))
            << c.file;
    }
    // A picture named relative to the program folder, with "\" separators.
    dir.writeFile("pic/x.png", QByteArray());
    ASSERT_TRUE(img.save(dir.file("pic/x.png"), "PNG"));
    // A relative name with backslashes is resolved against the program folder.
    EXPECT_TRUE(InsertPictureItem(page, QStringLiteral("pic\\x.png"), true, 0, 0));

    // Failed inserts add no item and report a non-empty error.
    const int before = doc().itemCount();
    for (const char *bad : {"missing.png", "bad.png"}) {
        QString error;
        EXPECT_FALSE(InsertPictureItem(page, dir.file(bad), false, 40, 30, &error)) << bad;
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_EQ(doc().itemCount(), before);
    EXPECT_EQ(GetImageFileTypeRve(dir.file("b.bmp")), 2);
}

TEST_F(RichInsert, PlayingASecondSoundStopsTheFirst)
{
    // The fake records each call, so the list shows the first sound stopped before the second file
    // is set.
    rc::FakeMediaPlayer player;
    EXPECT_TRUE(PlayMediaFile(player, QStringLiteral("a.mp3")));
    EXPECT_TRUE(PlayMediaFile(player, QStringLiteral("b.mp3")));
    EXPECT_EQ(
        player.calls, QStringList({"setFileName:a.mp3", "open", "play", "stop", "setFileName:b.mp3", "open", "play"}));
    EXPECT_EQ(player.fileName(), QStringLiteral("b.mp3"));
    EXPECT_EQ(player.mode(), rc::IMediaPlayer::Mode::Playing);
}

TEST_F(RichInsert, PlayingFailuresAreOnlyLogged)
{
    rc::FakeMediaPlayer player;
    // failingFiles makes opening fail, failPlay makes play fail, and failWhilePlaying reports an
    // error after play has begun.
    player.failingFiles << QStringLiteral("gone.mp3");
    EXPECT_FALSE(PlayMediaFile(player, QStringLiteral("gone.mp3")));
    player.failPlay = true;
    EXPECT_FALSE(PlayMediaFile(player, QStringLiteral("b.mp3")));
    // An error that arrives while the sound plays is a play failure as well.
    player.failPlay = false;
    EXPECT_TRUE(PlayMediaFile(player, QStringLiteral("c.mp3")));
    player.failWhilePlaying(QStringLiteral("the decoder gave up"));
    const QByteArray log = dir.readFile("log/error.log");
    // All three failures are logged under the same "MediaPlayer.Open;" tag, and none shows a box.
    EXPECT_EQ(log.count("MediaPlayer.Open;"), 3);
    EXPECT_TRUE(log.contains("cannot open gone.mp3"));
    EXPECT_TRUE(log.contains("the decoder gave up"));
}

TEST_F(RichInsert, MoveCaretToEndCollapsesTheSelection)
{
    // The caret is expected at offset 2 of the last item, the end of "de".
    doc().insertText(QStringLiteral("abc"));
    doc().insertText(QStringLiteral("de"), 0);
    doc().selectItem(0);
    doc().setCaret(0, 1);
    MoveCaretToEnd(page);
    EXPECT_FALSE(doc().hasSelection());
    EXPECT_EQ(doc().caret(), (rv::Caret {doc().itemCount() - 1, 2}));
    EXPECT_TRUE(doc().caretAtEnd());
}

TEST_F(RichInsert, AFailedBuildLeavesThePageAsItWasAndReadOnly)
{
    doc().insertText(QStringLiteral("title"));
    ControlList list;
    // The build adds a control and text and then fails; the guard must undo both, null the list
    // entry, make the page read-only, end updating and log the given name.
    const bool ok = BuildPageGuarded(page, QStringLiteral("ShowPaper"), [&](QString &error) {
        InsertChoiseButtonEx(page, images(22, 2), 0, list, {});
        doc().insertText(QStringLiteral("half"));
        error = QStringLiteral("a text run's color is not an integer: \"red\"");
        return false;
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(doc().itemCount(), 1);
    EXPECT_EQ(doc().itemText(0), QStringLiteral("title"));
    EXPECT_TRUE(list[0].isNull());
    EXPECT_TRUE(page.isReadOnly());
    EXPECT_FALSE(doc().updating());
    EXPECT_TRUE(dir.readFile("log/error.log").contains("ShowPaper"));

    // An exception counts the same and does not escape.
    rv::RichView fresh;
    // A thrown exception is caught, its partial text is removed, and its message reaches the log.
    EXPECT_FALSE(BuildPageGuarded(fresh, QStringLiteral("ShowPaper"), [&](QString &) -> bool {
        fresh.document().insertText(QStringLiteral("x"));
        throw std::runtime_error("boom");
    }));
    EXPECT_TRUE(fresh.document().isEmpty());
    EXPECT_TRUE(dir.readFile("log/error.log").contains("boom"));

    rv::RichView good;
    // A successful build keeps its content and leaves the page editable.
    EXPECT_TRUE(BuildPageGuarded(good, QStringLiteral("ShowPaper"), [&](QString &) {
        good.document().insertText(QStringLiteral("y"));
        return true;
    }));
    EXPECT_EQ(good.document().itemCount(), 1);
    EXPECT_FALSE(good.isReadOnly());
}

} // namespace
