/*
 * Tests for TbsSkinZip, which packs files into a flat archive, and TbsSkinUnZip, which unpacks an
 * archive into a folder. Each test runs in the fixture's fresh temporary folder and uses helpers
 * that write, read and list paths relative to it. Archives are either made by TbsSkinZip or built
 * entry by entry with testing_support::writeZip. Some are then patched so that the size and data
 * checks can be exercised. Every failing case checks both the status returned and that nothing was
 * left on disk.
 */
#include "platform/base/Ansi.h"
#include "platform/zip/bsSkinUnZip.h"
#include "platform/zip/bsSkinZip.h"
#include "tests/support/ZipBuilder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

using testing_support::ZipEntry;
using zipio::ZipStatus;

namespace {

class ZipTest : public ::testing::Test {
protected:
    // An empty rel yields the temporary folder itself with a trailing slash, and listed(QString())
    // relies on that to list the root.
    QString path(const QString &rel) const { return dir.path() + '/' + rel; }
    void write(const QString &rel, const QByteArray &bytes) const
    {
        // Creates the parent folders first, so nested names such as "src/Data/说明.txt" can be
        // written.
        QDir().mkpath(QFileInfo(path(rel)).path());
        QFile f(path(rel));
        // A failed ASSERT in a void helper only returns from the helper; the calling test carries
        // on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QByteArray read(const QString &rel) const
    {
        QFile f(path(rel));
        // A missing file reads as "<missing>", so a failed comparison shows a readable value
        // instead of an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QStringList listed(const QString &rel) const
    {
        // Hidden and system entries are included so that dotfiles or leftovers of an unpack show
        // up. Sorting by name gives the expected lists a fixed order.
        return QDir(path(rel)).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    // The temporary folder is removed with its contents when the fixture is destroyed, so each
    // test starts empty.
    QTemporaryDir dir;
};

TEST_F(ZipTest, ZipStoresFlatEntriesAndUnzipReplacesExistingFiles)
{
    write(QStringLiteral("src/Corvello.exe"), "new client");
    write(QStringLiteral("src/Data/说明.txt"), "notes");
    const QString archive = path(QStringLiteral("out/Tavinor1.0_1.1.sky"));
    QDir().mkpath(path(QStringLiteral("out")));
    ASSERT_TRUE(TbsSkinZip()
                    .Zip(archive, {path(QStringLiteral("src/Corvello.exe")), path(QStringLiteral("src/Data/说明.txt"))})
                    .ok());

    // The existing file is longer than the new content. If it were overwritten in place without
    // truncation, the tail "…longer than the new one" would survive and the read below would fail.
    write(QStringLiteral("dest/Corvello.exe"), "old client, longer than the new one");
    ASSERT_TRUE(TbsSkinUnZip().Unzip(archive, path(QStringLiteral("dest"))).ok());
    // The "Data" folder is not recreated, because only base names are stored.
    EXPECT_EQ(
        listed(QStringLiteral("dest")), QStringList({QStringLiteral("Corvello.exe"), QStringLiteral("说明.txt")}));
    EXPECT_EQ(read(QStringLiteral("dest/Corvello.exe")), "new client");
    EXPECT_EQ(read(QStringLiteral("dest/说明.txt")), "notes");
}

TEST_F(ZipTest, ZipRefusesBadInputWithoutLeavingAnArchive)
{
    write(QStringLiteral("a/x.txt"), "1");
    // The two names differ only in case, and the flat archive treats them as one name, so BadEntry
    // is expected.
    write(QStringLiteral("b/X.TXT"), "2");
    const QString archive = path(QStringLiteral("p.sky"));
    // An empty file list and an empty archive path both give NoInput.
    EXPECT_EQ(TbsSkinZip().Zip(archive, {}).status, ZipStatus::NoInput);
    EXPECT_EQ(TbsSkinZip().Zip(QString(), {path(QStringLiteral("a/x.txt"))}).status, ZipStatus::NoInput);
    EXPECT_EQ(TbsSkinZip().Zip(archive, {path(QStringLiteral("a/x.txt")), path(QStringLiteral("missing"))}).status,
        ZipStatus::CannotOpen);
    EXPECT_EQ(TbsSkinZip().Zip(archive, {path(QStringLiteral("a/x.txt")), path(QStringLiteral("b/X.TXT"))}).status,
        ZipStatus::BadEntry);
    // None of the four refused calls leaves a file at the archive path.
    EXPECT_FALSE(QFileInfo::exists(archive));
}

TEST_F(ZipTest, EntryNamesAreFlattenedAndDecodedAsAnsiWhenNotUtf8)
{
    const QString archive = path(QStringLiteral("p.sky"));
    // The archive holds a folder entry, a nested entry, one name encoded as ANSI bytes and one as
    // UTF-8 bytes.
    ASSERT_TRUE(testing_support::writeZip(archive,
        {
            {.name = "sub/", .kind = ZipEntry::Kind::Folder},
            {.name = "sub/deeper/a.dll", .data = "a"},
            {.name = base::toAnsi(QStringLiteral("升级说明.txt")), .data = "gbk"},
            {.name = QStringLiteral("课件.xml").toUtf8(), .data = "utf8"},
        }));
    ASSERT_TRUE(TbsSkinUnZip().Unzip(archive, path(QStringLiteral("dest"))).ok());
    // The folder entry produces nothing, and "sub/deeper/a.dll" lands flat as "a.dll".
    EXPECT_EQ(listed(QStringLiteral("dest")),
        QStringList({QStringLiteral("a.dll"), QStringLiteral("升级说明.txt"), QStringLiteral("课件.xml")}));
    // The ANSI-named entry is written under its decoded name with its own contents.
    EXPECT_EQ(read(QStringLiteral("dest/升级说明.txt")), "gbk");
}

TEST_F(ZipTest, HostileArchivesAreRefusedBeforeAnythingIsWritten)
{
    struct Case {
        const char *what;
        QList<ZipEntry> entries;
        ZipStatus status;
    };
    const QList<Case> cases = {
        {"climbing", {{.name = "ok.txt", .data = "1"}, {.name = "../evil.txt", .data = "x"}}, ZipStatus::BadEntry},
        {"climbing inside", {{.name = "a/../../evil.txt", .data = "x"}}, ZipStatus::BadEntry},
        {"absolute", {{.name = "/tmp/evil.txt", .data = "x"}}, ZipStatus::BadEntry},
        {"backslash climbing", {{.name = "..\\evil.txt", .data = "x"}}, ZipStatus::BadEntry},
        {"backslash absolute", {{.name = "\\evil.txt", .data = "x"}}, ZipStatus::BadEntry},
        {"drive letter", {{.name = "C:evil.txt", .data = "x"}}, ZipStatus::BadEntry},
        {"drive path", {{.name = "C:\\Windows\\evil.txt", .data = "x"}}, ZipStatus::BadEntry},
        {"symbolic link",
            {{.name = "ok.txt", .data = "1"}, {.name = "link", .data = "/etc/passwd", .kind = ZipEntry::Kind::SymLink}},
            ZipStatus::BadEntry},
        {"one name twice", {{.name = "a.dll", .data = "1"}, {.name = "sub/A.DLL", .data = "2"}}, ZipStatus::BadEntry},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString archive = path(QStringLiteral("hostile.sky"));
        // Each case overwrites the same archive path, so one listing of the root stays valid
        // across cases.
        ASSERT_TRUE(testing_support::writeZip(archive, c.entries));
        const zipio::ZipResult r = TbsSkinUnZip().Unzip(archive, path(QStringLiteral("dest")));
        EXPECT_EQ(r.status, c.status) << r.detail.toStdString();
        // Listing a folder that does not exist gives an empty list, so this passes whether dest is
        // missing or empty.
        EXPECT_TRUE(listed(QStringLiteral("dest")).isEmpty());
        // Only the archive remains at the root. Neither dest nor any file outside it, such as
        // "evil.txt", was created.
        EXPECT_EQ(listed(QString()), QStringList({QStringLiteral("hostile.sky")}));
    }
}

TEST_F(ZipTest, StatedSizesAndDataAreChecked)
{
    const QString archive = path(QStringLiteral("p.sky"));
    const QByteArray data(100, 'd');
    // Removes the dest left by the previous unpack and rewrites the archive, so each check starts
    // from an unpatched archive.
    auto fresh = [&] {
        QDir(path(QStringLiteral("dest"))).removeRecursively();
        return testing_support::writeZip(archive, {{.name = "a.bin", .data = data}});
    };

    ASSERT_TRUE(fresh());
    // Only the stated size is raised, far beyond the 100 real bytes, and it is refused as
    // TooLarge.
    ASSERT_TRUE(testing_support::patchStatedSize(archive, "a.bin", 0xFFFFFFFEu));
    EXPECT_EQ(TbsSkinUnZip().Unzip(archive, path(QStringLiteral("dest"))).status, ZipStatus::TooLarge);
    EXPECT_TRUE(listed(QStringLiteral("dest")).isEmpty());

    // A stated 50 is less than the real 100 bytes and 150 is more. Either mismatch must fail, and
    // no particular status is required.
    for (quint32 stated : {50u, 150u}) {
        SCOPED_TRACE(stated);
        ASSERT_TRUE(fresh());
        ASSERT_TRUE(testing_support::patchStatedSize(archive, "a.bin", stated));
        EXPECT_FALSE(TbsSkinUnZip().Unzip(archive, path(QStringLiteral("dest"))).ok());
        EXPECT_TRUE(listed(QStringLiteral("dest")).isEmpty());
    }

    ASSERT_TRUE(fresh());
    // The sizes still match but the bytes are altered, which must be reported as DataMismatch.
    ASSERT_TRUE(testing_support::corruptData(archive, "a.bin"));
    EXPECT_EQ(TbsSkinUnZip().Unzip(archive, path(QStringLiteral("dest"))).status, ZipStatus::DataMismatch);
    EXPECT_TRUE(listed(QStringLiteral("dest")).isEmpty());
}

TEST_F(ZipTest, LinksAlreadyInTheFolderAreReplacedNotFollowed)
{
    write(QStringLiteral("outside/hard.txt"), "outside hard");
    write(QStringLiteral("outside/soft.txt"), "outside soft");
    QDir().mkpath(path(QStringLiteral("dest")));
    // The hard link shares its file with outside/hard.txt, so writing through it would change the
    // outside file.
    ASSERT_EQ(::link(QFile::encodeName(path(QStringLiteral("outside/hard.txt"))).constData(),
                  QFile::encodeName(path(QStringLiteral("dest/hard.txt"))).constData()),
        0);
    // This symbolic link in dest points at a file outside it.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("outside/soft.txt")), path(QStringLiteral("dest/soft.txt"))));

    const QString archive = path(QStringLiteral("p.sky"));
    ASSERT_TRUE(testing_support::writeZip(
        archive, {{.name = "hard.txt", .data = "new hard"}, {.name = "soft.txt", .data = "new soft"}}));
    ASSERT_TRUE(TbsSkinUnZip().Unzip(archive, path(QStringLiteral("dest"))).ok());
    EXPECT_EQ(read(QStringLiteral("dest/hard.txt")), "new hard");
    EXPECT_EQ(read(QStringLiteral("dest/soft.txt")), "new soft");
    // soft.txt is now a regular file rather than the link.
    EXPECT_FALSE(QFileInfo(path(QStringLiteral("dest/soft.txt"))).isSymLink());
    // Both outside files are unchanged, which shows the links were replaced rather than written
    // through.
    EXPECT_EQ(read(QStringLiteral("outside/hard.txt")), "outside hard");
    EXPECT_EQ(read(QStringLiteral("outside/soft.txt")), "outside soft");
}

TEST_F(ZipTest, NotAnArchive)
{
    // The archive file holds text that is not a zip.
    write(QStringLiteral("p.sky"), "<html>not found</html>");
    EXPECT_EQ(TbsSkinUnZip().Unzip(path(QStringLiteral("p.sky")), path(QStringLiteral("dest"))).status,
        ZipStatus::NotAnArchive);
    EXPECT_EQ(TbsSkinUnZip().Unzip(path(QStringLiteral("missing.sky")), path(QStringLiteral("dest"))).status,
        ZipStatus::CannotOpen);
    // Neither failure creates the destination folder.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("dest"))));
}

} // namespace
