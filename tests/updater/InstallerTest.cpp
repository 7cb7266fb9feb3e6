/*
 * Drives the updater's installer over a temporary program folder that holds a database copy and a
 * zipped package with its XML manifest. The fixture runs one install at a time, records each step
 * text and the installer's error, and can hook a callback into every step. Tests check that listed
 * files land at their paths and the version row is set, that refused packages change nothing and
 * are kept aside, and that failures from outside the package keep it for another try. They also
 * cover case-blind name matching, replacing linked targets, and how the next start recovers the
 * record of an install cut short.
 */
#include "platform/base/Ansi.h"
#include "platform/install/InstallRecord.h"
#include "tests/support/FakeClock.h"
#include "tests/updater/UpdaterFixtures.h"
#include "updater/UpdateInstaller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using testing_support::ZipEntry;
using updater::UpdateInstaller;
using updater_testing::manifest;
using updater_testing::UpdateFolder;
using Result = UpdateInstaller::Result;

namespace {

class InstallerTest : public ::testing::Test {
protected:
    // Builds a fresh installer for each call, so nothing carries over between installs except what
    // is on disk. The error is copied out before the installer is destroyed.
    Result install()
    {
        UpdateInstaller installer(folder.path());
        // Every step text is recorded and then passed to onStep if set, which lets a test act at a
        // chosen moment inside the install.
        installer.setStepHandler([this](const QString &text) {
            steps.append(text);
            if (onStep)
                onStep(text);
        });
        const Result r = installer.install();
        error = installer.error();
        return r;
    }
    bool exists(const QString &rel) const { return QFileInfo::exists(folder.file(rel)); }

    UpdateFolder folder;
    // A fixed clock makes the name the old updater is kept under predictable.
    testing_support::FakeClock clock {QDateTime(QDate(2026, 3, 5), QTime(14, 22, 7))};
    QStringList steps;
    std::function<void(const QString &)> onStep;
    QString error;
};

TEST_F(InstallerTest, ManifestTable)
{
    // withFiles false writes a manifest with no files element. expected names only the files to
    // compare afterwards, not every file in the folder.
    struct Case {
        const char *what;
        QList<QPair<QString, QString>> files;
        bool withFiles;
        QString version;
        QMap<QString, QByteArray> expected; // files after the install
    };
    // Only listed files are installed. The Data case places two files in folders it makes and
    // leaves the client at its old bytes. The updater case keeps the old updater under a timestamp
    // name, and an apostrophe in the version must reach the row intact.
    const QList<Case> cases = {
        {"program folder", {{QStringLiteral("Corvello.exe"), QString()}}, true, QStringLiteral("2.0"),
            {{QStringLiteral("Corvello.exe"), "new client"}}},
        {"Data folder made",
            {{QStringLiteral("a.dll"), QStringLiteral("Data\\")},
                {QStringLiteral("b.dat"), QStringLiteral("Data\\sub\\")}},
            true, QStringLiteral("2.1"),
            {{QStringLiteral("Data/a.dll"), "a"}, {QStringLiteral("Data/sub/b.dat"), "b"},
                {QStringLiteral("Corvello.exe"), "old client"}}},
        {"updater renamed first", {{QStringLiteral("Update.exe"), QString()}}, true, QStringLiteral("2.2"),
            {{QStringLiteral("Update.exe"), "new updater"},
                {QStringLiteral("Update.exe20260305142207"), "old updater"}}},
        {"no files element", {}, false, QStringLiteral("2.3"), {{QStringLiteral("Corvello.exe"), "old client"}}},
        {"apostrophe in the version", {}, true, QStringLiteral("3.0 'beta'"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty folder with a fresh database copy, the old client and the
        // old updater.
        QDir(folder.path()).removeRecursively();
        folder.copyDatabase();
        folder.writeFile(QStringLiteral("Corvello.exe"), "old client");
        folder.writeFile(QStringLiteral("Update.exe"), "old updater");
        // The package always carries four files, and the manifest decides which of them are
        // installed.
        folder.writePackage(
            {{.name = "Corvello.exe", .data = "new client"}, {.name = "Update.exe", .data = "new updater"},
                {.name = "a.dll", .data = "a"}, {.name = "b.dat", .data = "b"}},
            manifest(c.version, c.files, c.withFiles));

        ASSERT_EQ(install(), Result::Installed) << error.toStdString();
        for (auto it = c.expected.begin(); it != c.expected.end(); ++it)
            EXPECT_EQ(folder.readFile(it.key()), it.value()) << it.key().toStdString();
        EXPECT_EQ(folder.version(), c.version);
        // After success the package is removed and nothing is kept aside.
        EXPECT_FALSE(exists(QStringLiteral("Tavinor.sky")));
        EXPECT_FALSE(exists(UpdateInstaller::keptAsideName()));
        // The copies unpacked under Temp are cleaned up as well.
        for (const auto &[name, path] : c.files)
            EXPECT_FALSE(exists(QStringLiteral("Temp/") + name)) << "extracted copy left behind";
        // Nothing half-written or moved aside stays behind.
        const QStringList left = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
        // Names starting with a dot are the installer's working names, so none may remain after
        // success.
        for (const QString &f : left)
            EXPECT_FALSE(f.startsWith('.')) << f.toStdString();
    }
    // steps accumulates over all cases: the first text recorded and the per-file text naming b.dat
    // are checked once at the end.
    EXPECT_EQ(steps.first(), QStringLiteral("正在准备升级，请稍候..."));
    EXPECT_TRUE(steps.contains(QStringLiteral("正在升级  b.dat...")));
}

TEST_F(InstallerTest, VersionRowIsInsertedWhenMissing)
{
    // Without a version row the install inserts one instead of failing the version update.
    folder.removeVersionRow();
    folder.writePackage({}, manifest(QStringLiteral("2.0"), {}));
    ASSERT_EQ(install(), Result::Installed) << error.toStdString();
    EXPECT_EQ(folder.version(), QStringLiteral("2.0"));
}

// Checked as a whole before anything is written: the folder stays as it was, the version
// too, and the package is kept aside so the client does not hand it over again.
TEST_F(InstallerTest, RefusedPackagesChangeNothing)
{
    struct Case {
        const char *what;
        QList<ZipEntry> entries;
        QByteArray manifest;
        // Each case can give the manifest member a different name inside the archive.
        QByteArray manifestName = "Update.xml";
    };
    const QList<ZipEntry> payload = {{.name = "Corvello.exe", .data = "new client"}, {.name = "a.dll", .data = "a"}};
    // Every manifest lists the client first and valid, so a refusal must come before even the
    // client is written.
    auto with = [&](QList<QPair<QString, QString>> files) {
        files.prepend({QStringLiteral("Corvello.exe"), QString()});
        return manifest(QStringLiteral("9.9"), files);
    };
    // A folder beside the program folder, its own per run.
    QTemporaryDir outsideDir;
    // The canonical path lets the check that nothing escaped look at the real folder the link
    // leads to.
    const QString outside = QFileInfo(outsideDir.path()).canonicalFilePath();
    // The cases cover names that climb or carry a folder, and empty names. They cover paths that
    // climb, are absolute with either slash, carry a drive letter, pass through a link out, or
    // point into the scratch folder. They also cover duplicates differing only in case, files
    // absent from the package, climbing or symbolic-link archive entries, and a missing or broken
    // manifest. Names are too long at 256 characters; the path is 17 parts of 251 characters, 4267
    // in all.
    const QList<Case> cases = {
        {"climbing name", payload, with({{QStringLiteral("..\\a.dll"), QString()}})},
        {"name with a folder", payload, with({{QStringLiteral("Data\\a.dll"), QString()}})},
        {"empty name", payload, with({{QString(), QStringLiteral("Data\\")}})},
        {"climbing path", payload, with({{QStringLiteral("a.dll"), QStringLiteral("Data\\..\\..\\")}})},
        {"absolute path", payload, with({{QStringLiteral("a.dll"), QStringLiteral("\\etc\\")}})},
        {"forward absolute path", payload, with({{QStringLiteral("a.dll"), QStringLiteral("/tmp/")}})},
        {"drive letter", payload, with({{QStringLiteral("a.dll"), QStringLiteral("C:\\Windows\\")}})},
        {"path through a link out", payload, with({{QStringLiteral("a.dll"), QStringLiteral("Linked\\")}})},
        {"into the scratch folder", payload, with({{QStringLiteral("a.dll"), QStringLiteral("temp\\")}})},
        {"listed twice", payload, with({{QStringLiteral("a.dll"), QString()}, {QStringLiteral("A.DLL"), QString()}})},
        {"not in the package", payload, with({{QStringLiteral("missing.dll"), QString()}})},
        {"hostile entry", {{.name = "../evil.dll", .data = "x"}}, with({})},
        {"symbolic link entry", {{.name = "a.dll", .data = "/etc/passwd", .kind = ZipEntry::Kind::SymLink}}, with({})},
        {"name too long for a file system", payload, with({{QString(256, 'n'), QString()}})},
        {"path too long for a file system", payload,
            with({{QStringLiteral("a.dll"), (QString(250, 'p') + '\\').repeated(17)}})},
        {"no manifest", payload, {}},
        {"broken manifest", payload, "<update><version>1"},
    };
    // A link inside the program folder that leads to the outside folder, so a path through it
    // would write outside.
    ASSERT_TRUE(QFile::link(outside, folder.file(QStringLiteral("Linked"))));
    folder.writeFile(QStringLiteral("Corvello.exe"), "old client");
    // A manifest an earlier install left behind must not count for this package.
    folder.writeFile(QStringLiteral("Temp/update.xml"), manifest(QStringLiteral("0.1"), {}));
    // Taken after the setup, including the stale manifest in Temp, so every case must leave the
    // folder exactly like this.
    const auto before = folder.snapshot();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The copy kept aside by the previous case is removed, so each case proves it keeps its
        // own.
        QFile::remove(folder.file(UpdateInstaller::keptAsideName()));
        folder.writePackage(c.entries, c.manifest, QStringLiteral("Tavinor.sky"), c.manifestName);
        // Incomplete is the result for a refused package.
        EXPECT_EQ(install(), Result::Incomplete);
        EXPECT_EQ(folder.snapshot(), before);
        EXPECT_EQ(folder.version(), QStringLiteral("1.0.0.0"));
        EXPECT_TRUE(QDir(outside).isEmpty());
        EXPECT_FALSE(exists(QStringLiteral("Tavinor.sky")));
        // A refused package is kept aside but not kept for another try.
        EXPECT_TRUE(exists(UpdateInstaller::keptAsideName()));
        EXPECT_FALSE(exists(UpdateInstaller::retryName())) << "it would fail the same way again";
    }

    // A file that is no zip at all under the package name is refused the same way and kept aside
    // with its bytes unchanged.
    folder.writeFile(QStringLiteral("Tavinor.sky"), "<html>404</html>");
    EXPECT_EQ(install(), Result::Incomplete);
    EXPECT_EQ(folder.snapshot(), before);
    EXPECT_EQ(folder.readFile(UpdateInstaller::keptAsideName()), "<html>404</html>");
}

TEST_F(InstallerTest, FailureMidwayRestoresEveryFile)
{
    // A zero byte and a 0xFF byte check that the restore copies bytes exactly rather than text.
    folder.writeFile(QStringLiteral("Corvello.exe"), QByteArray("old client\0\xff", 12));
    folder.writeFile(QStringLiteral("Update.exe"), "old updater");
    folder.writeFile(QStringLiteral("Data/a.dll"), "old a");
    // A symbolic link to the client, which the snapshot must find as it was after the rollback.
    ASSERT_TRUE(QFile::link(QStringLiteral("Corvello.exe"), folder.file(QStringLiteral("link.exe"))));
    // Owner-only permissions including execute must survive the restore.
    QFile::setPermissions(
        folder.file(QStringLiteral("Corvello.exe")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const auto before = folder.snapshot();
    const QList<ZipEntry> payload
        = {{.name = "Corvello.exe", .data = "new client"}, {.name = "Update.exe", .data = "new updater"},
            {.name = "a.dll", .data = "new a"}, {.name = "link.exe", .data = "new link"},
            {.name = "new.dll", .data = "new"}, {.name = "last.dll", .data = "last"}};
    const QByteArray list = manifest(QStringLiteral("2.0"),
        {{QStringLiteral("Corvello.exe"), QString()}, {QStringLiteral("Update.exe"), QString()},
            {QStringLiteral("a.dll"), QStringLiteral("Data\\")}, {QStringLiteral("link.exe"), QString()},
            {QStringLiteral("new.dll"), QStringLiteral("Plugins\\x\\")}, {QStringLiteral("last.dll"), QString()}});

    // The last file's extracted copy goes away under the install's feet.
    folder.writePackage(payload, list);
    // The package bytes are kept to compare with the copy kept for another try.
    const QByteArray first = folder.readFile(QStringLiteral("Tavinor.sky"));
    // When the step for the last file begins, its unpacked copy is deleted, so placing that file
    // fails after the files before it were handled.
    onStep = [this](const QString &text) {
        if (text == QStringLiteral("正在升级  last.dll..."))
            QFile::remove(folder.file(QStringLiteral("Temp/last.dll")));
    };
    // A source missing on disk is a disk failure, not a refusal of the package.
    EXPECT_EQ(install(), Result::DiskFailed);
    EXPECT_TRUE(error.contains(QStringLiteral("last.dll"))) << error.toStdString();
    EXPECT_EQ(folder.snapshot(), before);
    EXPECT_EQ(QFileInfo(folder.file(QStringLiteral("Corvello.exe"))).permissions() & QFile::ExeOwner, QFile::ExeOwner);
    EXPECT_EQ(folder.version(), QStringLiteral("1.0.0.0"));
    // The cause lay outside the package: it is kept for another try, not refused.
    EXPECT_EQ(folder.readFile(UpdateInstaller::retryName()), first);
    // The package is kept for another try only, not kept aside as refused.
    EXPECT_FALSE(exists(UpdateInstaller::keptAsideName()));

    // Every file in place, then the database cannot be opened for the version. The package
    // handed over now takes the place of the one kept before.
    folder.writePackage(payload, manifest(QStringLiteral("2.1"), {{QStringLiteral("Corvello.exe"), QString()}}));
    // The second package's bytes, expected to replace the first in the copy kept for another try.
    const QByteArray second = folder.readFile(QStringLiteral("Tavinor.sky"));
    const QString db = folder.databaseFile();
    // Renaming the database away at the version step lets every file be placed and makes only the
    // version update fail.
    onStep = [&](const QString &text) {
        if (text == QStringLiteral("正在更新版本号..."))
            QFile::rename(db, db + QStringLiteral(".away"));
    };
    // A failure at the version step gives Failed rather than DiskFailed, and every file is still
    // rolled back.
    EXPECT_EQ(install(), Result::Failed);
    // The database is put back first, so the snapshot and version checks can read it.
    ASSERT_TRUE(QFile::rename(db + QStringLiteral(".away"), db));
    EXPECT_EQ(folder.snapshot(), before);
    EXPECT_EQ(folder.version(), QStringLiteral("1.0.0.0"));
    EXPECT_EQ(folder.readFile(UpdateInstaller::retryName()), second);

    // Once the cause has passed, the kept package installs as handed over again.
    ASSERT_TRUE(QFile::rename(folder.file(UpdateInstaller::retryName()), folder.file(QStringLiteral("Tavinor.sky"))));
    // Without the hook, the copy renamed back to the package name installs like a fresh one, and
    // no copy for another try remains afterwards.
    onStep = nullptr;
    ASSERT_EQ(install(), Result::Installed) << error.toStdString();
    EXPECT_EQ(folder.readFile(QStringLiteral("Corvello.exe")), "new client");
    EXPECT_EQ(folder.version(), QStringLiteral("2.1"));
    EXPECT_FALSE(exists(UpdateInstaller::retryName()));
}

// The package's files and folders are found without regard to case; the install's own names
// are its own only as it spells them: a "TEMP" folder is the user's.
TEST_F(InstallerTest, NamesAreFoundWithoutRegardToCase)
{
    // A user folder whose name differs from the scratch folder's only in case must be left alone.
    folder.writeFile(QStringLiteral("TEMP/mine.txt"), "mine");
    folder.writeFile(QStringLiteral("Corvello.exe"), "old client");
    // An existing PLUGINS folder is matched by both the lowercase and the capitalised path in the
    // manifest.
    folder.writeFile(QStringLiteral("PLUGINS/Dict.dat"), "old dict");
    // Entry names, manifest names, the package name and the manifest member name all differ in
    // case from what is on disk. The non-ASCII entry name is stored in the ANSI code page.
    folder.writePackage({{.name = "corvello.EXE", .data = "new client"}, {.name = "dict.dat", .data = "new dict"},
                            {.name = base::toAnsi(QStringLiteral("题库.dat")), .data = "gbk"}},
        manifest(QStringLiteral("2.0"),
            {{QStringLiteral("CORVELLO.exe"), QString()}, {QStringLiteral("DICT.DAT"), QStringLiteral("plugins\\")},
                {QStringLiteral("题库.dat"), QStringLiteral("Plugins\\")}}),
        QStringLiteral("Tavinor.Sky"), "update.XML");
    ASSERT_EQ(install(), Result::Installed) << error.toStdString();
    EXPECT_EQ(folder.readFile(QStringLiteral("Corvello.exe")), "new client");
    EXPECT_EQ(folder.readFile(QStringLiteral("PLUGINS/Dict.dat")), "new dict");
    EXPECT_EQ(folder.readFile(QStringLiteral("PLUGINS/题库.dat")), "gbk");
    // Exactly one entry matches the client's name in any case, so the client was overwritten, not
    // written beside itself under another case.
    EXPECT_EQ(QDir(folder.path())
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                  .filter(QStringLiteral("corvello"), Qt::CaseInsensitive)
                  .size(),
        1);
    // No second Plugins folder was made beside PLUGINS, and the package file is gone.
    EXPECT_FALSE(exists(QStringLiteral("Plugins")));
    EXPECT_FALSE(exists(QStringLiteral("Tavinor.Sky")));
    // The user's file in TEMP keeps its bytes.
    EXPECT_EQ(folder.readFile(QStringLiteral("TEMP/mine.txt")), "mine");
}

// Manifests written on the maintainer's machine are in the ANSI code page.
TEST_F(InstallerTest, AnsiManifest)
{
    // The non-ASCII version and path must come through the ANSI decoding intact. The path's
    // trailing backslash marks the folder.
    const QString xml
        = QStringLiteral("<?xml version=\"1.0\" encoding=\"GB2312\"?>\n<update><version>二〇二六版</version>"
                         "<files><file name=\"题库.dat\" path=\"资料\\\"/></files></update>\n");
    folder.writePackage({{.name = base::toAnsi(QStringLiteral("题库.dat")), .data = "bank"}}, base::toAnsi(xml));
    ASSERT_EQ(install(), Result::Installed) << error.toStdString();
    EXPECT_EQ(folder.readFile(QStringLiteral("资料/题库.dat")), "bank");
    EXPECT_EQ(folder.version(), QStringLiteral("二〇二六版"));
}

// Files under the install's own names that this install did not make (left beside a record
// that was set aside, which may need them) are not its to remove: it takes other names.
TEST_F(InstallerTest, NamesTakenAlreadyAreLeftAlone)
{
    folder.writeFile(QStringLiteral("Corvello.exe"), "old client");
    // Files already sit under three names the installer could use for its working copies.
    for (const QString &name :
        {QStringLiteral(".former-0"), QStringLiteral(".update-0"), QStringLiteral(".update-1.copy")})
        folder.writeFile(name, "earlier");
    folder.writePackage({{.name = "Corvello.exe", .data = "new client"}, {.name = "a.dll", .data = "a"}},
        manifest(QStringLiteral("2.0"),
            {{QStringLiteral("Corvello.exe"), QString()}, {QStringLiteral("a.dll"), QString()}}));
    ASSERT_EQ(install(), Result::Installed) << error.toStdString();
    EXPECT_EQ(folder.readFile(QStringLiteral("Corvello.exe")), "new client");
    EXPECT_EQ(folder.readFile(QStringLiteral("a.dll")), "a");
    // Afterwards the only dot names are the three that were there, each with its original bytes.
    // The install took other names and removed its own.
    QStringList own = QDir(folder.path()).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden);
    own.sort();
    EXPECT_EQ(own.join(' ').toStdString(), ".former-0 .update-0 .update-1.copy");
    for (const QString &name : std::as_const(own))
        EXPECT_EQ(folder.readFile(name), "earlier") << name.toStdString();
}

// A target linked to a file elsewhere is replaced; the file elsewhere keeps its bytes.
TEST_F(InstallerTest, LinkedTargetsAreReplacedNotWrittenThrough)
{
    QTemporaryDir outsideDir;
    const QString outside = outsideDir.path();
    QFile hard(outside + QStringLiteral("/shared.dll"));
    ASSERT_TRUE(hard.open(QIODevice::WriteOnly));
    hard.write("outside hard");
    hard.close();
    QFile soft(outside + QStringLiteral("/soft.dll"));
    ASSERT_TRUE(soft.open(QIODevice::WriteOnly));
    soft.write("outside soft");
    soft.close();
    // A hard link: the name in the program folder shares its inode with the outside file.
    ASSERT_EQ(::link(QFile::encodeName(outside + QStringLiteral("/shared.dll")).constData(),
                  QFile::encodeName(folder.file(QStringLiteral("shared.dll"))).constData()),
        0);
    // A symbolic link to the other outside file.
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/soft.dll"), folder.file(QStringLiteral("soft.dll"))));
    folder.writePackage({{.name = "shared.dll", .data = "new hard"}, {.name = "soft.dll", .data = "new soft"}},
        manifest(QStringLiteral("2.0"),
            {{QStringLiteral("shared.dll"), QString()}, {QStringLiteral("soft.dll"), QString()}}));
    ASSERT_EQ(install(), Result::Installed) << error.toStdString();
    EXPECT_EQ(folder.readFile(QStringLiteral("shared.dll")), "new hard");
    EXPECT_EQ(folder.readFile(QStringLiteral("soft.dll")), "new soft");
    // The target is now a regular file, and both outside files keep their bytes, so the install
    // replaced names rather than writing into them.
    EXPECT_FALSE(QFileInfo(folder.file(QStringLiteral("soft.dll"))).isSymLink());
    QFile a(outside + QStringLiteral("/shared.dll")), b(outside + QStringLiteral("/soft.dll"));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), "outside hard");
    EXPECT_EQ(b.readAll(), "outside soft");
}

// The program ends right after a file was replaced (killed, a power cut): at every such
// point a client stands at its place, and the next start takes the install back without a
// trace, so that the package it keeps installs whole.
TEST_F(InstallerTest, InstallCutShortIsTakenBackAtTheNextStart)
{
    // Thrown from the placed hook to leave install() at once, like the process dying right after
    // that file was put in place.
    struct Killed { };
    folder.writeFile(QStringLiteral("Corvello.exe"), "old client");
    folder.writeFile(QStringLiteral("Update.exe"), "old updater");
    folder.writeFile(QStringLiteral("Data/a.dll"), "old a");
    const auto before = folder.snapshot();
    const QList<ZipEntry> payload
        = {{.name = "Corvello.exe", .data = "new client"}, {.name = "Update.exe", .data = "new updater"},
            {.name = "a.dll", .data = "new a"}, {.name = "new.dll", .data = "new"}};
    const QList<QPair<QString, QString>> files = {{QStringLiteral("Corvello.exe"), QString()},
        {QStringLiteral("Update.exe"), QString()}, {QStringLiteral("a.dll"), QStringLiteral("Data\\")},
        {QStringLiteral("new.dll"), QStringLiteral("Plugins\\x\\")}};
    // One pass per listed file, each cutting the install short right after that file is placed.
    for (const auto &[killedAfter, path] : files) {
        SCOPED_TRACE(killedAfter.toStdString());
        folder.writePackage(payload, manifest(QStringLiteral("2.0"), files));
        const QByteArray package = folder.readFile(QStringLiteral("Tavinor.sky"));
        {
            // Kept in its own block so the installer is gone before recovery runs.
            UpdateInstaller installer(folder.path());
            installer.setPlacedHandler([&](const QString &name) {
                if (name == killedAfter)
                    throw Killed();
            });
            EXPECT_THROW(installer.install(), Killed);
        }
        // Wherever the cut came, a client and an updater sit at their names, e.g. "old client" or
        // "new client" both end with "client".
        EXPECT_TRUE(folder.readFile(QStringLiteral("Corvello.exe")).endsWith("client"));
        EXPECT_TRUE(folder.readFile(QStringLiteral("Update.exe")).endsWith("updater"));

        // Recovery undoes the partial install: files, version and package are back, and Temp is
        // empty.
        EXPECT_EQ(install::InstallRecord::recover(folder.path()), install::InstallRecord::Recovery::Undone);
        EXPECT_EQ(folder.snapshot(), before);
        EXPECT_EQ(folder.version(), QStringLiteral("1.0.0.0"));
        EXPECT_EQ(folder.readFile(QStringLiteral("Tavinor.sky")), package);
        EXPECT_EQ(QDir(folder.file(QStringLiteral("Temp"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList());
        // A second recovery finds nothing to do.
        EXPECT_EQ(install::InstallRecord::recover(folder.path()), install::InstallRecord::Recovery::Nothing);
    }
    // After four cut installs and their recoveries, the same package still installs whole.
    ASSERT_EQ(install(), Result::Installed) << error.toStdString();
    EXPECT_EQ(folder.readFile(QStringLiteral("Corvello.exe")), "new client");
    EXPECT_EQ(folder.readFile(QStringLiteral("Plugins/x/new.dll")), "new");
    // The old updater is kept under its name followed by the clock's stamp.
    EXPECT_EQ(folder.readFile(QStringLiteral("Update.exe20260305142207")), "old updater");
    EXPECT_EQ(folder.version(), QStringLiteral("2.0"));
    EXPECT_EQ(
        QDir(folder.file(QStringLiteral("Temp"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    // No working names starting with a dot and no package file remain.
    const QStringList left = QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &f : left)
        EXPECT_FALSE(f.startsWith('.') || f.startsWith(QLatin1String("Tavinor"))) << f.toStdString();
}

// What the next start does with a record as an install cut short may leave it: taken back
// until it was marked done, its end completed after; one written only in part (the install
// had not begun) or naming a place outside the folder is removed and nothing else touched.
// Only files the record notes as the install's own are removed or moved back, in the folder
// and in Temp: one noting none (as older installers wrote them) takes nothing away but a
// second name of a target.
TEST_F(InstallerTest, RecordStates)
{
    // noted adds identity lines for the files made. left lists what must remain besides Data and
    // log, and updater gives the bytes Update.exe must hold.
    struct Case {
        const char *what;
        QByteArray record;
        bool noted; // the identities of the files made follow the record
        install::InstallRecord::Recovery recovery;
        QStringList left; // besides Data/ and log/
        QByteArray updater;
    };
    // Percent-encoded names, e.g. New%2Fb%20c.dll stands for New/b c.dll; each file line gives a
    // target, a working name and a kept name.
    const QByteArray body = "corvello install 1\n"
                            "package\tTavinor.sky\n"
                            "temp\tTemp\n"
                            "folder\tNew\n"
                            "file\tCorvello.exe\t.update-0\t.former-0\t0\n"
                            "file\tUpdate.exe\t.update-1\tUpdate.exe20260305142207\t1\n"
                            "file\tNew%2Fb%20c.dll\tNew%2F.update-2\t\t0\n";
    // What remains when recovery refuses, or when the record was written only in part: everything
    // as it was set up.
    const QStringList untouched = {QStringLiteral(".former-0"), QStringLiteral(".update-0"),
        QStringLiteral(".update-1"), QStringLiteral("Corvello.exe"), QStringLiteral("New/"),
        QStringLiteral("New/b c.dll"), QStringLiteral("Tavinor.sky"), QStringLiteral("Temp/"),
        QStringLiteral("Temp/x.dll"), QStringLiteral("Update.exe"), QStringLiteral("Update.exe20260305142207")};
    // Placing with identities removes the new files, the made folder, the unpacked file and the
    // former name, and moves the old updater back. Without identities only the former name goes.
    // Done keeps the new files and removes the package. A record with no end line, or one naming a
    // place outside the folder, leaves everything.
    const QList<Case> cases = {
        {"placing", body + "end\n", true, install::InstallRecord::Recovery::Undone,
            {QStringLiteral(".update-1"), QStringLiteral("Corvello.exe"), QStringLiteral("Temp/"),
                QStringLiteral("Update.exe"), QStringLiteral("Tavinor.sky")},
            "old updater"},
        {"placing, noted nothing", body + "end\n", false, install::InstallRecord::Recovery::Undone,
            {QStringLiteral(".update-0"), QStringLiteral(".update-1"), QStringLiteral("Corvello.exe"),
                QStringLiteral("New/"), QStringLiteral("New/b c.dll"), QStringLiteral("Tavinor.sky"),
                QStringLiteral("Temp/"), QStringLiteral("Temp/x.dll"), QStringLiteral("Update.exe"),
                QStringLiteral("Update.exe20260305142207")},
            "new updater"},
        {"done", body + "end\ndone\n", true, install::InstallRecord::Recovery::Finished,
            {QStringLiteral(".update-1"), QStringLiteral("Corvello.exe"), QStringLiteral("New/"),
                QStringLiteral("New/b c.dll"), QStringLiteral("Temp/"), QStringLiteral("Update.exe"),
                QStringLiteral("Update.exe20260305142207")},
            "new updater"},
        {"written in part", body, false, install::InstallRecord::Recovery::Undone, untouched, "new updater"},
        {"climbing path", body + "file\t..%2Fx\t.update-3\t\t0\nend\n", true, install::InstallRecord::Recovery::Refused,
            untouched, "new updater"},
        {"absolute path", body + "file\t%2Fx\t.update-3\t\t0\nend\n", true, install::InstallRecord::Recovery::Refused,
            untouched, "new updater"},
    };
    // As the installer notes them: device, inode and, for a new file, its size.
    const auto identity = [this](const char *kind, int i, const QString &rel) {
        struct stat st;
        EXPECT_EQ(::lstat(QFile::encodeName(folder.file(rel)).constData(), &st), 0) << rel.toStdString();
        // For example, placed index 0 gives placed, 0, device, inode and size on one tab-separated
        // line, and a former file gives -1 in place of the size.
        return QByteArray(kind) + '\t' + QByteArray::number(i) + '\t' + QByteArray::number(quint64(st.st_dev)) + '\t'
            + QByteArray::number(quint64(st.st_ino)) + '\t'
            + QByteArray::number(kind == QByteArrayView("placed") ? qint64(st.st_size) : -1) + '\n';
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case empties the folder except Data and log.
        for (const QString &f : QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            if (f == QLatin1String("Data") || f == QLatin1String("log"))
                continue;
            if (QFileInfo(folder.file(f)).isDir())
                QDir(folder.file(f)).removeRecursively();
            else
                QFile::remove(folder.file(f));
        }
        // Cut short after the updater and the new file were placed, Corvello.exe not yet. A
        // file of the updater's new name that the install did not write stays whatever the record.
        folder.writeFile(QStringLiteral("Corvello.exe"), "old client");
        // The former name is a hard link to the old client, so both names share the inode the
        // identity lines note.
        ASSERT_EQ(::link(QFile::encodeName(folder.file(QStringLiteral("Corvello.exe"))).constData(),
                      QFile::encodeName(folder.file(QStringLiteral(".former-0"))).constData()),
            0);
        folder.writeFile(QStringLiteral(".update-0"), "new client");
        folder.writeFile(QStringLiteral("Update.exe"), "new updater");
        folder.writeFile(QStringLiteral("Update.exe20260305142207"), "old updater");
        // A file at the updater's working name whose identity is not noted, so it is not the
        // install's to remove.
        folder.writeFile(QStringLiteral(".update-1"), "stale");
        folder.writeFile(QStringLiteral("New/b c.dll"), "new b");
        folder.writeFile(QStringLiteral("Temp/x.dll"), "x");
        folder.writeFile(QStringLiteral("Tavinor.sky"), "package");
        QByteArray record = c.record;
        if (c.noted) {
            record += identity("placed", 0, QStringLiteral(".update-0"))
                + identity("former", 0, QStringLiteral(".former-0"))
                + identity("placed", 1, QStringLiteral("Update.exe"))
                + identity("former", 1, QStringLiteral("Update.exe20260305142207"))
                + identity("placed", 2, QStringLiteral("New/b c.dll"));
            struct stat st;
            ASSERT_EQ(::lstat(QFile::encodeName(folder.file(QStringLiteral("Temp/x.dll"))).constData(), &st), 0);
            // The unpacked line notes the file in Temp by device and inode.
            record += "unpacked\tTemp%2Fx.dll\t" + QByteArray::number(quint64(st.st_dev)) + '\t'
                + QByteArray::number(quint64(st.st_ino)) + "\t1\n";
        }
        folder.writeFile(install::InstallRecord::fileName(), record);

        EXPECT_EQ(install::InstallRecord::recover(folder.path()), c.recovery);
        QStringList left = folder.snapshot().keys();
        left.removeIf(
            [](const QString &f) { return f.startsWith(QLatin1String("Data")) || f.startsWith(QLatin1String("log")); });
        // The snapshot leaves Temp and the package out.
        if (QFileInfo::exists(folder.file(QStringLiteral("Temp"))))
            left.append(QStringLiteral("Temp/"));
        // Temp's files are added by hand because the snapshot leaves them out.
        for (const QString &f : QDir(folder.file(QStringLiteral("Temp"))).entryList(QDir::Files))
            left.append(QStringLiteral("Temp/") + f);
        if (QFileInfo::exists(folder.file(QStringLiteral("Tavinor.sky"))))
            left.append(QStringLiteral("Tavinor.sky"));
        left.sort();
        QStringList expected = c.left;
        expected.sort();
        EXPECT_EQ(left, expected);
        // The updater is old only where recovery moved it back; elsewhere the new updater stays.
        EXPECT_EQ(folder.readFile(QStringLiteral("Update.exe")), c.updater);
        // The client keeps its old bytes in every case, because the cut came before it was
        // replaced.
        EXPECT_EQ(folder.readFile(QStringLiteral("Corvello.exe")), "old client");
        // Every outcome, a refusal included, removes the record.
        EXPECT_FALSE(QFileInfo::exists(folder.file(install::InstallRecord::fileName())));
    }
}

// The disk fills up while the package is unpacked, or while the new files are written beside
// their targets: what was unpacked goes, and so does everything else the install wrote.
TEST_F(InstallerTest, FullDiskLeavesTempEmpty)
{
    // A small file system mounted over the program folder. The test is skipped where none can be
    // mounted.
    const updater_testing::SmallDisk disk(folder.path(), "2m");
    if (!disk.mounted())
        GTEST_SKIP() << "no small file system can be mounted here: " << std::strerror(errno);
    folder.copyDatabase();
    folder.writeFile(QStringLiteral("Corvello.exe"), "old client");
    const auto before = folder.snapshot();

    struct Case {
        const char *what;
        double share; // of the space left, for the one file of the package
    };
    // Unpacked in full it leaves no room for its copy beside the target; or it does not
    // even unpack.
    for (const Case c : {Case {"while writing beside the target", 0.4}, Case {"while unpacking", 0.6}}) {
        SCOPED_TRACE(c.what);
        // Random bytes fill a share of the free space. At 0.4, package plus unpacked copy take 0.8
        // and the copy beside the target needs 0.4 more than remains. At 0.6, package plus
        // unpacked copy would need 1.2, so unpacking itself runs out.
        const QByteArray bytes = updater_testing::noise(qsizetype(double(disk.free()) * c.share));
        folder.writePackage({{.name = "Corvello.exe", .data = bytes}},
            manifest(QStringLiteral("2.0"), {{QStringLiteral("Corvello.exe"), QString()}}));
        EXPECT_EQ(install(), Result::DiskFailed);
        // The system's reason, not a refusal of the package.
        EXPECT_TRUE(error.contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << error.toStdString();
        EXPECT_EQ(
            QDir(folder.file(QStringLiteral("Temp"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList());
        EXPECT_EQ(folder.snapshot(), before);
        EXPECT_EQ(folder.version(), QStringLiteral("1.0.0.0"));
        // The cause lies outside the package.
        EXPECT_TRUE(exists(UpdateInstaller::retryName()));
        // Removed in each case so the next case proves it keeps its own copy.
        QFile::remove(folder.file(UpdateInstaller::retryName()));
    }
}

TEST_F(InstallerTest, NoPackage)
{
    // Without a package, not even the first step text is reported.
    EXPECT_EQ(install(), Result::NoPackage);
    EXPECT_TRUE(steps.isEmpty());
}

} // namespace
