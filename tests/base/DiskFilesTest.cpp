#include "platform/base/DiskFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>

namespace {

QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
}

// A replace makes the missing folders, and one the disk refuses leaves the former file as it
// was and no scratch beside it.
TEST(DiskFiles, AReplaceIsWholeOrLeavesTheFormerFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a/b/file"));
    ASSERT_TRUE(base::replaceFileSynced(path, "first"));
    ASSERT_TRUE(base::replaceFileSynced(path, "second"));
    EXPECT_EQ(contentOf(path), "second");

    // A folder with something in it where the file belongs cannot be replaced.
    const QString blocked = dir.filePath(QStringLiteral("a/b/blocked"));
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/inside")));
    errno = 0;
    EXPECT_FALSE(base::replaceFileSynced(blocked, "new"));
    EXPECT_NE(errno, 0);
    EXPECT_TRUE(QFileInfo(blocked + QStringLiteral("/inside")).isDir());
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("a/b"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        QStringList({"blocked", "file"}));
    // A file where a folder belongs.
    EXPECT_FALSE(base::replaceFileSynced(path + QStringLiteral("/below"), "x"));
    EXPECT_EQ(contentOf(path), "second");
}

} // namespace
