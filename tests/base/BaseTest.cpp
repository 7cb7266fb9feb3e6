#include "platform/base/Ansi.h"
#include "platform/base/ProgramDir.h"
#include "platform/base/SafePath.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(Ansi, GbkRoundTripAndBytes)
{
    EXPECT_EQ(base::toAnsi(QStringLiteral("中文")), QByteArray("\xD6\xD0\xCE\xC4"));
    EXPECT_EQ(base::toAnsi(QStringLiteral("中文")).toBase64(), QByteArray("1tDOxA=="));
    EXPECT_EQ(base::fromAnsi(QByteArray("\xD6\xD0\xCE\xC4") + "ab"), QStringLiteral("中文ab"));
    // A character GBK lacks becomes "?" instead of ending the text.
    EXPECT_EQ(base::toAnsi(QStringLiteral("a\U0001F600b")), QByteArray("a??b"));
}

TEST(SafePath, RefusesNamesThatLeaveTheirFolder)
{
    struct Case {
        const char *name;
        bool safe;
    } cases[] = {
        {"a.csw", true},
        {"csw\\user\\a.csw", true},
        {"sub/dir/a", true},
        {"", false},
        {"..\\a", false},
        {"a/../../b", false},
        {"/etc/passwd", false},
        {"\\\\server\\x", false},
        {"C:\\x", false},
        {"c:x", false},
        {"..", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(base::isSafeRelativeName(QString::fromUtf8(c.name)), c.safe) << c.name;
    EXPECT_FALSE(base::isSafeRelativeName(QStringLiteral("a") + QChar(0) + QStringLiteral("b")));
    EXPECT_EQ(base::safeJoin(QStringLiteral("/p"), QStringLiteral("a\\b.txt")), QStringLiteral("/p/a/b.txt"));
    EXPECT_TRUE(base::safeJoin(QStringLiteral("/p"), QStringLiteral("..\\b")).isEmpty());
}

// What each caller asks beyond the common rules: one name, plain components, names every
// file system holds.
TEST(SafePath, RulesRefuseMore)
{
    struct Case {
        const char *name;
        unsigned rules;
        bool safe;
    } cases[] = {
        {"a/b", base::OneName, false},
        {"a\\b", base::OneName, false},
        {"a.dll", base::OneName, true},
        {".", base::OneName, true},
        {".", base::OneName | base::NoDotParts, false},
        {"Data/./a", base::AnyRelativeName, true},
        {"Data/./a", base::NoDotParts, false},
        {"Data//a", base::NoDotParts, true},
        {"Data//a", base::NoEmptyParts, false},
        {"Data/", base::NoEmptyParts, false},
        {"ab:c", base::PortableParts, false},
        {"a\tb", base::PortableParts, false},
        {"ab:c", base::AnyRelativeName, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(base::isSafeRelativeName(QString::fromUtf8(c.name), c.rules), c.safe) << c.name << ' ' << c.rules;
    EXPECT_FALSE(base::isSafeRelativeName(QString(256, 'n'), base::PortableParts));
    EXPECT_EQ(base::safeNameParts(QStringLiteral("Data\\sub\\"), base::PortableParts),
        QStringList({QStringLiteral("Data"), QStringLiteral("sub")}));
}

TEST(ProgramDir, StoredBackslashPathsFindFilesWithoutCase)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("Data/Sub"));
    EXPECT_EQ(base::resolvePath(dir.path(), QStringLiteral("data\\SUB\\new.txt")),
        dir.path() + QStringLiteral("/Data/Sub/new.txt"));
}

} // namespace
