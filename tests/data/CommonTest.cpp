/*
 * Tests the helpers in Common: ANSI URL encoding, digit checks, a grade-code table, file
 * extensions, subject lists per stage, record ids, image type detection, a marker file, folder
 * copy and delete, and a wait that keeps processing events. Most tests are table-driven and print
 * the input when a case fails. The file and folder tests run inside a TempProgramDir. Relative
 * names given to the helpers resolve against that folder, as the program folder. FakeMessageBox
 * collects dialogs so their texts can be checked, and FakeClock sets the time that
 * DelayWithMessages waits against.
 */
#include "client/data/Common.h"
#include "platform/base/Ansi.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeMessageBox.h"
#include "tests/support/TempProgramDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

TEST(UrlEncodeAnsi, EncodesExactlyTheBytesThePlatformExpects)
{
    struct Case {
        QByteArray in, out;
    };
    // Rules shown by the cases: one trailing '&' is dropped. Space, '<', '>', '#', '%', '*', '[',
    // ']', control bytes, NUL and the listed UTF-8 bytes become upper-case %XX. '+', '/', '?',
    // ':', quotes, '=', '~' and DEL pass unchanged. Example: "a&&" loses one '&' and becomes "a&".
    const Case cases[] = {
        {"", ""},
        {"&", ""},
        {"a=1&b=2&", "a=1&b=2"},
        {"a&&", "a&"}, // only one final ampersand goes
        {"a b", "a%20b"},
        {"<x>", "%3Cx%3E"},
        {"\xE4\xB8\xAD", "%E4%B8%AD"},
        {"#%*[]", "%23%25%2A%5B%5D"},
        {"\t\r\n!", "%09%0D%0A!"},
        {"+/?:'\"=~\x7F", "+/?:'\"=~\x7F"},
        {"Data=<?xml version=\"1.0\"?>", "Data=%3C?xml%20version=\"1.0\"?%3E"},
        {QByteArray("\0z", 2), "%00z"},
    };
    // The input is printed in hex because many cases hold unprintable bytes.
    for (const Case &c : cases)
        EXPECT_EQ(UrlEncodeAnsi(c.in), c.out) << c.in.toHex().constData();
}

TEST(IsAllDigits, TrimmedDigitsOnly)
{
    // Whitespace at both ends is trimmed first, so empty and all-space strings count as all
    // digits. Inner spaces, signs and full-width digits do not.
    const std::pair<QString, bool> cases[] = {
        {QStringLiteral(" 123 "), true},
        {QStringLiteral("12a"), false},
        {QString(), true},
        {QStringLiteral("   "), true},
        {QStringLiteral("1 2"), false},
        {QStringLiteral("-1"), false},
        {QStringLiteral("１２"), false}, // full-width digits are not digits here
        {QStringLiteral("\t007\r\n"), true},
    };
    for (const auto &[text, want] : cases)
        EXPECT_EQ(IsAllDigits(text), want) << text.toStdString();
}

TEST(MapGradeCode, Table)
{
    // Only the listed inputs map to a value. Anything else, such as 8, 14, -1 or 24, gives -1.
    const std::pair<int, int> cases[] = {{0, 15}, {1, 9}, {2, 10}, {3, 11}, {4, 12}, {5, 13}, {6, 14}, {7, 7}, {11, 1},
        {12, 2}, {13, 3}, {21, 4}, {22, 5}, {23, 6}, {8, -1}, {14, -1}, {-1, -1}, {24, -1}};
    for (const auto &[in, out] : cases)
        EXPECT_EQ(MapGradeCode(in), out) << in;
}

TEST(ExtractExtNoDot, TextAfterTheLastDot)
{
    // A name with no dot comes back whole, a trailing dot gives an empty string, and only the last
    // dot counts even when folders in the path contain dots.
    EXPECT_EQ(ExtractExtNoDot(QStringLiteral("a.b.sky")), QStringLiteral("sky"));
    EXPECT_EQ(ExtractExtNoDot(QStringLiteral("abc")), QStringLiteral("abc"));
    EXPECT_EQ(ExtractExtNoDot(QStringLiteral("abc.")), QString());
    EXPECT_EQ(ExtractExtNoDot(QStringLiteral("csw\\x.y\\file.MER")), QStringLiteral("MER"));
}

TEST(SubjectLists, PerSchoolStage)
{
    // Stages 1 and 5 have no lists, so the optional is empty. Stage 2 has three subjects, and
    // stages 3 and 4 have nine, with names and ids in matching order.
    EXPECT_FALSE(GetSubjectNameList(1).has_value());
    EXPECT_FALSE(GetSubjectIdList(5).has_value());
    EXPECT_EQ(
        *GetSubjectNameList(2), (QStringList {QStringLiteral("英语"), QStringLiteral("语文"), QStringLiteral("数学")}));
    EXPECT_EQ(*GetSubjectIdList(2), (QStringList {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    for (int stage : {3, 4}) {
        const QStringList names = *GetSubjectNameList(stage), ids = *GetSubjectIdList(stage);
        ASSERT_EQ(names.size(), 9);
        ASSERT_EQ(ids.size(), 9);
        EXPECT_EQ(names[8], QStringLiteral("生物"));
        EXPECT_EQ(ids[8], QStringLiteral("9"));
    }
}

TEST(GenerateRecordId, UpperHexOfAtMost16DigitsAndUnique)
{
    // Upper-case hex with no leading zero and at most 16 digits is how an unpadded 64-bit value
    // prints.
    static const QRegularExpression format(QStringLiteral("^[1-9A-F][0-9A-F]{0,15}$"));
    QSet<QString> seen;
    int sixteen = 0;
    for (int i = 0; i < 20000; ++i) {
        const QString id = GenerateRecordId();
        ASSERT_TRUE(format.match(id).hasMatch()) << id.toStdString();
        sixteen += id.size() == 16;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 20000);
    // Across the full 64-bit range, about 15 in 16 ids would have a nonzero top digit, roughly
    // 18750 of 20000. More than 10000 is the bar.
    EXPECT_GT(sixteen, 10000); // the whole 64-bit range is used, not a narrow part of it
}

TEST(GetImageFileType, ByTheFirstTwoBytes)
{
    // Only files are needed here, so the folder gets neither database nor log.
    testing_support::TempProgramDir dir({.withDatabase = false, .withLog = false});
    // From the cases: an empty file gives 1. A one-byte file, an unknown start or a missing file
    // gives 0. Each recognised start gives its own code from 2 to 10.
    const std::pair<QByteArray, int> cases[] = {
        {"", 1},
        {"B", 0}, // one byte: no type, no failure
        {"BM rest", 2},
        {"\xFF\xD8\xFF\xE0", 3},
        {"GIF89a", 4},
        {"\x0A\x05", 5},
        {"\x89PNG\r\n", 6},
        {"8BPS", 7},
        {"\x59\xA6\x6A\x95", 8},
        {"\x01\xDA", 9},
        {"II*\0", 10},
        {"MM\0*", 0},
        {"<html>", 0},
    };
    int n = 0;
    for (const auto &[bytes, type] : cases) {
        // Each case gets its own file, so one case's bytes cannot leak into the next.
        const QString name = QStringLiteral("pic%1.bin").arg(n++);
        dir.writeFile(name, bytes);
        EXPECT_EQ(GetImageFileType(dir.file(name)), type) << bytes.toHex().constData();
    }
    EXPECT_EQ(GetImageFileType(dir.file(QStringLiteral("missing.jpg"))), 0);
    // Relative names are found under the program folder without regard to case.
    EXPECT_EQ(GetImageFileType(QStringLiteral("PIC2.BIN")), 2);
}

TEST(TouchMarker, TheMarkerFileInTheProgramFolder)
{
    testing_support::TempProgramDir dir({.withDatabase = false, .withLog = false});
    // Only the presence of Tapvane.dll in the program folder counts, whatever it contains.
    EXPECT_FALSE(TouchMarkerPresent());
    dir.writeFile(QStringLiteral("Tapvane.dll"), "x");
    EXPECT_TRUE(TouchMarkerPresent());
}

class FolderTest : public ::testing::Test {
protected:
    // tree lists every entry under root, hidden ones included, as sorted relative paths, so a
    // whole tree compares in one assertion.
    QStringList tree(const QString &root)
    {
        QStringList out;
        const QString base = dir.file(root);
        QDirIterator it(base, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << it.next().mid(base.size() + 1);
        out.sort();
        return out;
    }
    testing_support::TempProgramDir dir;
    testing_support::FakeMessageBox boxes;
};

TEST_F(FolderTest, CopyFolderMergesIntoAnExistingTreeWithPrefixes)
{
    dir.writeFile(QStringLiteral("src/a.xml"), "A");
    dir.writeFile(QStringLiteral("src/img/p.jpg"), "P");
    dir.writeFile(QStringLiteral("src/img/deep/q.png"), "Q");
    dir.writeFile(QStringLiteral("dst/img/20140305_p.jpg"), "old");
    dir.writeFile(QStringLiteral("dst/img/keep.txt"), "K");

    // The prefix goes on file names at every depth but not on folder names. A file that already
    // has the prefixed name is replaced, and other files are kept.
    CopyFolder(dir.file(QStringLiteral("src")), dir.file(QStringLiteral("dst")), QStringLiteral("20140305_"));

    EXPECT_EQ(tree(QStringLiteral("dst")),
        (QStringList {QStringLiteral("20140305_a.xml"), QStringLiteral("img"), QStringLiteral("img/20140305_p.jpg"),
            QStringLiteral("img/deep"), QStringLiteral("img/deep/20140305_q.png"), QStringLiteral("img/keep.txt")}));
    EXPECT_EQ(dir.readFile(QStringLiteral("dst/img/20140305_p.jpg")), QByteArray("P")); // replaced
    EXPECT_TRUE(boxes.texts().isEmpty());
}

TEST_F(FolderTest, CopyFolderReportsAndSkipsWhatItCannotCopy)
{
    dir.writeFile(QStringLiteral("src/ok.txt"), "1");
    dir.writeFile(QStringLiteral("src/sub/x.txt"), "2");
    // A file named sub blocks the folder the copy must create, which is reported in one message
    // box.
    dir.writeFile(QStringLiteral("dst/sub"), "a file where the folder should go");
    // The target name of a file is taken by a folder.
    QDir().mkpath(dir.file(QStringLiteral("dst/p_ok.txt")));
    // The link's target is an ordinary file, yet the link is still not copied.
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("src/ok.txt")), dir.file(QStringLiteral("src/link.txt"))));

    CopyFolder(QStringLiteral("src"), QStringLiteral("dst"), QStringLiteral("p_")); // relative to the program folder

    EXPECT_EQ(boxes.texts(), QStringList {QStringLiteral("创建目录失败: sub")});
    // Each file that could not be copied logs this line in ANSI, with its name on the following
    // line. Here there are two: ok.txt, blocked by the folder p_ok.txt, and link.txt.
    const QByteArray log = base::toAnsi(QStringLiteral("周错题复制文件失败： ********:\r\n"));
    const QByteArray written = dir.readFile(QStringLiteral("log/exception.log"));
    EXPECT_EQ(written.count(log), 2) << written.constData();
    EXPECT_TRUE(written.contains("\r\nok.txt\r\n"));
    EXPECT_TRUE(written.contains("\r\nlink.txt\r\n")); // links are not followed
    // Nothing is created for the link in the target tree.
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("dst/p_link.txt"))));
}

TEST_F(FolderTest, DeleteFolderRemovesTheTreeButNeverFollowsALink)
{
    dir.writeFile(QStringLiteral("outside/precious.txt"), "x");
    dir.writeFile(QStringLiteral("PreviewTemp/a/b.txt"), "y");
    // One link sits inside the tree being deleted and points outside it. The other is itself the
    // name passed to DeleteFolder.
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("outside")), dir.file(QStringLiteral("PreviewTemp/a/escape"))));
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("outside")), dir.file(QStringLiteral("linked"))));

    // The inner link is removed without being entered, so outside/precious.txt survives.
    EXPECT_TRUE(DeleteFolder(dir.file(QStringLiteral("PreviewTemp"))));
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("PreviewTemp"))));
    // Deleting a link removes only the link and returns true.
    EXPECT_TRUE(DeleteFolder(QStringLiteral("linked")));
    EXPECT_FALSE(QFileInfo(dir.file(QStringLiteral("linked"))).isSymLink());
    EXPECT_EQ(dir.readFile(QStringLiteral("outside/precious.txt")), QByteArray("x"));
    // A folder that does not exist gives false.
    EXPECT_FALSE(DeleteFolder(dir.file(QStringLiteral("never-there"))));
}

TEST(DelayWithMessages, ProcessesEventsUntilTheClockHasMoved)
{
    testing_support::FakeClock clock(QDateTime(QDate(2014, 3, 5), QTime(8, 0)));
    int handled = 0;
    bool stop = false;
    // Each posted event moves the clock on; the wait ends only once 200 ms have passed.
    std::function<void()> tick = [&] {
        ++handled;
        clock.advanceMs(50);
        if (!stop)
            QMetaObject::invokeMethod(QCoreApplication::instance(), tick, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(QCoreApplication::instance(), tick, Qt::QueuedConnection);
    DelayWithMessages(200);
    EXPECT_GE(clock.tickMs(), 200);
    EXPECT_GE(handled, 4);
    // With stop set, the tick that is still queued runs once more and posts nothing after it.
    stop = true;
    QCoreApplication::processEvents(); // the last posted tick, before the locals go

    // Zero still processes what is pending.
    bool ran = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { ran = true; }, Qt::QueuedConnection);
    DelayWithMessages(0);
    EXPECT_TRUE(ran);
}

} // namespace
