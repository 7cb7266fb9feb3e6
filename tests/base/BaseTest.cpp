/*
 * Tests the base helpers: ANSI conversion, the safe-name checks and their rule flags,
 * case-insensitive path resolution, and the choice and modes of the runtime folder.
 */
#include "platform/base/Ansi.h"
#include "platform/base/DiskFiles.h"
#include "platform/base/ProgramDir.h"
#include "platform/base/SafePath.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(Ansi, GbkRoundTripAndBytes)
{
    // The encoding is pinned both as raw bytes and as Base64 text, and decoding those bytes
    // followed by ASCII gives the text back with the ASCII.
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
    // Backslash and slash both separate parts. Absolute, server and drive names are refused, a
    // drive letter even without a slash after it.
    for (const auto &c : cases)
        EXPECT_EQ(base::isSafeRelativeName(QString::fromUtf8(c.name)), c.safe) << c.name;
    EXPECT_FALSE(base::isSafeRelativeName(QStringLiteral("a") + QChar(0) + QStringLiteral("b")));
    // safeJoin turns backslashes into slashes under the base, and gives an empty text for a
    // refused name.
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
    // Each flag refuses only its own kind: "Data//a" passes NoDotParts but fails NoEmptyParts, and
    // "ab:c" fails only under PortableParts.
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
    // Existing folders are found whatever their case and keep their spelling on disk; the last
    // part, which does not exist, is kept as given.
    EXPECT_EQ(base::resolvePath(dir.path(), QStringLiteral("data\\SUB\\new.txt")),
        dir.path() + QStringLiteral("/Data/Sub/new.txt"));
}

// Sets an environment variable, or clears it, for the object's life.
class ScopedEnv {
public:
    // Whether the variable was set is taken before any change, so the destructor can leave an
    // unset variable unset rather than empty.
    ScopedEnv(const char *name, const QByteArray &value) : m_name(name), m_had(qEnvironmentVariableIsSet(name))
    {
        m_saved = qgetenv(name);
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_saved);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_saved;
};

mode_t modeOf(const QString &path)
{
    struct stat st;
    // lstat, so a link reports its own mode rather than its target's. Only the permission bits are
    // kept, and a missing path gives 0.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The locks' folder is the user's own: made closed to others, closed when it is ours and open,
// and refused for the program folder when another account owns it or a link stands in its place.
TEST(RuntimeFolder, OnlyTheUsersOwnFolderHoldsTheLocks)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a folder to another account needs root";
    QTemporaryDir tmp, program, elsewhere;
    const QString savedProgram = base::programDir();
    base::setProgramDir(program.path());
    const ScopedEnv tmpDir("TMPDIR", QFile::encodeName(tmp.path()));
    const ScopedEnv xdg("XDG_RUNTIME_DIR", QByteArray());
    // The folder Qt would take below the temporary folder belongs to another account, so Qt
    // offers none and the program's own choice is what is judged.
    const QByteArray qtFolder = QFile::encodeName(tmp.path()) + "/runtime-" + ::getpwuid(::geteuid())->pw_name;
    ASSERT_EQ(::mkdir(qtFolder.constData(), 0700), 0);
    ASSERT_EQ(::chown(qtFolder.constData(), 65534, 65534), 0);
    // The folder the program itself picks below TMPDIR, named after the numeric user id.
    const QString own = tmp.path() + QStringLiteral("/runtime-%1").arg(::geteuid());
    const QByteArray ownName = QFile::encodeName(own);
    const auto made = [&](mode_t mode, uid_t owner) {
        // chmod follows mkdir because mkdir's mode passes through the umask; chown then gives the
        // folder to the given account.
        ASSERT_EQ(::mkdir(ownName.constData(), mode), 0);
        ASSERT_EQ(::chmod(ownName.constData(), mode), 0);
        ASSERT_EQ(::chown(ownName.constData(), owner, owner), 0);
    };

    struct Case {
        const char *what;
        std::function<void()> setUp;
        bool kept;
        mode_t mode; // the folder's afterwards (a link's own is 0777)
    };
    const QList<Case> cases = {
        {"missing", [] { ::umask(0); }, true, 0700},
        {"ours, open to all", [&] { made(0777, 0); }, true, 0700},
        {"ours, group may enter", [&] { made(0750, 0); }, true, 0700},
        {"another's", [&] { made(0700, 65534); }, false, 0700},
        {"another's, open to all", [&] { made(0777, 65534); }, false, 0777},
        {"a link to a folder of ours", [&] { ASSERT_TRUE(QFile::link(elsewhere.path(), own)); }, false, 0777},
    };
    // The cases run under umask 022, which is set again after each one because the missing case
    // clears it. So that case's expected 0700 comes from runtimeFolder itself, not from the umask.
    const mode_t umask = ::umask(022);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ::rmdir(ownName.constData());
        ::unlink(ownName.constData());
        // Whatever the previous case left, a folder or a link, is removed before this one is set
        // up.
        c.setUp();
        const QString folder = base::runtimeFolder();
        ::umask(022);
        // Refused folders fall back to the program folder, and their mode is left as it was.
        EXPECT_EQ(folder, c.kept ? own : program.path());
        EXPECT_EQ(modeOf(own), c.mode);
    }
    ::umask(umask);
    base::setProgramDir(savedProgram);
}

} // namespace
