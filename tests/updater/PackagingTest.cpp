/*
 * Tests the maintainer side of an update. Packager reads FilesToUpdate/Files.xml, checks each
 * listed source, and writes a flat .sky zip into Output. The zip is named after the from and to
 * versions and holds an Update.xml manifest. One test unpacks that zip and hands it to the
 * client's UpdateInstaller, so packaging and installing are checked as one path. Another runs a
 * table of bad lists, each of which must fail with a matching error and leave no package. The last
 * two start a database through PgServer and drive TfrmMain, which builds on Shift+F2 and records
 * the package in TV_UpdateFiles and the version in TV_SysParams.
 */
#include "platform/zip/bsSkinUnZip.h"
#include "tests/support/FakeMessageBox.h"
#include "tests/support/PgServer.h"
#include "tests/updater/UpdaterFixtures.h"
#include "updater/MainForm.h"
#include "updater/Packager.h"
#include "updater/UpdateInstaller.h"
#include "updater/UpdateManifest.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testing_support::TempProgramDir;
using updater::Packager;
using updater::TfrmMain;
using updater::UpdateInstaller;
using updater::UpdateManifest;

namespace {

// A list of three sources, one in each of three folder depths. src is relative to FilesToUpdate
// and des is the target folder, both with backslashes. The &amp; reaches the packager as "&", so a
// name with a space and an ampersand is carried through. The root is <root> with children a, b and
// c, while the bad cases use <r> and <f>, so only the element contents are relied on.
const char *const kFilesXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<root>
  <foreversion>1.0</foreversion>
  <version>1.1</version>
  <files>
    <a src="Corvello.exe" des=""/>
    <b src="Data\Lessons &amp; More.dat" des="Data\"/>
    <c src="Data\Deep\sub.dll" des="Data\Deep\"/>
  </files>
</root>
)";

// The files of a folder below it, "/" separated, with their bytes.
QMap<QString, QByteArray> filesBelow(const QString &root)
{
    // Only the top level is read, without recursion, because the package is flat. A file that
    // fails to open gets empty bytes.
    QMap<QString, QByteArray> out;
    QDir dir(root);
    const QStringList names = dir.entryList(QDir::Files);
    for (const QString &name : names) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::ReadOnly);
        out.insert(name, f.readAll());
    }
    return out;
}

class PackagingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The empty marker file. "Escaping source" points at it from inside FilesToUpdate, so that
        // case fails for escaping and not for a missing file, and the F2 test deletes it at the
        // end.
        maintainer.writeFile(QStringLiteral("aaa.aaa"), {});
        maintainer.writeFile(QStringLiteral("FilesToUpdate/Files.xml"), kFilesXml);
        maintainer.writeFile(QStringLiteral("FilesToUpdate/Corvello.exe"), "new client");
        maintainer.writeFile(QStringLiteral("FilesToUpdate/Data/Lessons & More.dat"), "lessons");
        maintainer.writeFile(QStringLiteral("FilesToUpdate/Data/Deep/sub.dll"), "library");
    }

    // From foreversion 1.0 and version 1.1 in kFilesXml the name is Tavinor1.0_1.1.sky.
    QString package() const { return maintainer.file(QStringLiteral("Output/Tavinor1.0_1.1.sky")); }

    void startServer()
    {
        QString why;
        // GTEST_SKIP, FAIL and ASSERT only leave this helper, so each caller checks IsSkipped()
        // and HasFatalFailure() itself. Only a server that cannot be found skips; any other start
        // failure fails the test.
        if (!server.start(&why)) {
            if (server.missing())
                GTEST_SKIP() << why.toStdString();
            FAIL() << why.toStdString();
        }
        ASSERT_TRUE(
            server.exec(QStringLiteral("create table TV_UpdateFiles (FromVersion varchar(50), ToVersion "
                                       "varchar(50), FileName varchar(255), FileSize integer, softType varchar(10))")));
        ASSERT_TRUE(
            server.exec(QStringLiteral("create table TV_SysParams (ParamKey varchar(50), ParamValue varchar(255))")));
        ASSERT_TRUE(
            server.exec(QStringLiteral("insert into TV_SysParams(ParamKey,ParamValue) values('Version','1.0')")));
        // The config is written after the tables, so a registration never meets an empty schema.
        writeConfig(PgServer::password());
    }

    // A port of 0 means the running server's port. The password is a parameter so a test can write
    // a wrong one and then the right one again.
    void writeConfig(const QString &password, quint16 port = 0)
    {
        maintainer.writeFile(QStringLiteral("config.ini"),
            QStringLiteral(
                "[config]\r\nServer=127.0.0.1,%1\r\nUserName=%2\r\nPassword=%3\r\nDatabase=%4\r\nDriver=%5\r\n")
                .arg(port ? port : server.port())
                .arg(PgServer::user(), password, PgServer::database(), PgServer::driver())
                .toUtf8());
    }

    // Package rows come first and the parameter rows after, each row with its columns joined by
    // "|" as the expected strings show.
    QStringList recorded() const
    {
        return server.rows(
                   QStringLiteral("select FromVersion, ToVersion, FileName, FileSize, softType from TV_UpdateFiles"))
            + server.rows(QStringLiteral("select ParamKey, ParamValue from TV_SysParams"));
    }

    // No client database or log is made, because the maintainer folder only needs files and
    // config.ini.
    TempProgramDir maintainer {{.withDatabase = false, .withLog = false}};
    // Captures the message box texts instead of showing them, so the tests can read what TfrmMain
    // reported.
    testing_support::FakeMessageBox boxes;
    PgServer server;
};

TEST_F(PackagingTest, PackageHoldsTheListedFilesAndAManifestTheInstallerTakes)
{
    Packager packager(maintainer.path());
    ASSERT_TRUE(packager.build()) << packager.error().toStdString();
    EXPECT_EQ(packager.packagePath(), package());
    // The manifest is written only into the zip and leaves no loose copy in Output.
    EXPECT_FALSE(QFile::exists(maintainer.file(QStringLiteral("Output/Update.xml"))));

    QTemporaryDir unpacked;
    ASSERT_TRUE(TbsSkinUnZip().Unzip(package(), unpacked.path()).ok());
    const QMap<QString, QByteArray> entries = filesBelow(unpacked.path());
    // The keys come out in QMap order, which compares UTF-16 code units, so the capitals sort
    // before "sub.dll". The folders are gone, and the installer puts them back from each manifest
    // path.
    EXPECT_EQ(entries.keys(),
        (QStringList {QStringLiteral("Corvello.exe"), QStringLiteral("Lessons & More.dat"),
            QStringLiteral("Update.xml"), QStringLiteral("sub.dll")}));
    UpdateManifest manifest;
    QString error;
    ASSERT_TRUE(UpdateManifest::load(unpacked.filePath(QStringLiteral("Update.xml")), &manifest, &error))
        << error.toStdString();
    EXPECT_EQ(manifest.version, QStringLiteral("1.1"));
    ASSERT_EQ(manifest.files.size(), 3);
    EXPECT_EQ(manifest.files[1].name, QStringLiteral("Lessons & More.dat"));
    EXPECT_EQ(manifest.files[1].path, QStringLiteral("Data\\"));
    EXPECT_EQ(manifest.files[2].path, QStringLiteral("Data\\Deep\\"));

    // The client's updater installs what was made here.
    updater_testing::UpdateFolder client;
    // The client takes the package under the fixed name Tavinor.sky, whatever name the packager
    // gave it.
    ASSERT_TRUE(QFile::copy(package(), client.file(QStringLiteral("Tavinor.sky"))));
    UpdateInstaller installer(client.path());
    ASSERT_EQ(installer.install(), UpdateInstaller::Result::Installed) << installer.error().toStdString();
    EXPECT_EQ(client.readFile(QStringLiteral("Corvello.exe")), "new client");
    EXPECT_EQ(client.readFile(QStringLiteral("Data/Lessons & More.dat")), "lessons");
    EXPECT_EQ(client.readFile(QStringLiteral("Data/Deep/sub.dll")), "library");
    EXPECT_EQ(client.version(), QStringLiteral("1.1"));
}

TEST_F(PackagingTest, BadListsAreRefusedWithoutAPackage)
{
    // Each case gives a list and a piece of text the error must contain, usually the offending
    // source as it was written, so a refusal for another reason does not pass.
    const struct {
        const char *what;
        QByteArray files;
        const char *reason;
    } cases[] = {
        {"missing source",
            R"(<r><foreversion>1.0</foreversion><version>1.1</version><files><f src="Gone.dll" des=""/></files></r>)",
            "Gone.dll"},
        {"one base name twice",
            R"(<r><foreversion>1.0</foreversion><version>1.1</version><files><f src="Corvello.exe" des=""/><f src="Data\corvello.EXE" des="x\"/></files></r>)",
            "corvello.EXE"},
        {"same name in two folders",
            R"(<r><foreversion>1.0</foreversion><version>1.1</version><files><f src="Data\Deep\sub.dll" des=""/><f src="sub.dll" des="x\"/></files></r>)",
            "sub.dll"},
        {"a source named like the manifest",
            R"(<r><foreversion>1.0</foreversion><version>1.1</version><files><f src="update.XML" des=""/></files></r>)",
            "update.XML"},
        {"escaping source",
            R"(<r><foreversion>1.0</foreversion><version>1.1</version><files><f src="..\aaa.aaa" des=""/></files></r>)",
            "aaa.aaa"},
        {"not XML", "<r><version>1.1</r>", "Files.xml"},
        {"no version", "<r><foreversion>1.0</foreversion><files/></r>", "version"},
    };
    // These sources exist so that the duplicate and manifest-name cases are refused for the clash
    // and not because a file is missing. corvello.EXE against Corvello.exe and update.XML against
    // Update.xml show that names are compared without case.
    maintainer.writeFile(QStringLiteral("FilesToUpdate/sub.dll"), "other");
    maintainer.writeFile(QStringLiteral("FilesToUpdate/update.XML"), "x");
    maintainer.writeFile(QStringLiteral("FilesToUpdate/Data/corvello.EXE"), "x");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case overwrites the same Files.xml and uses a fresh Packager, so nothing carries
        // over from the case before.
        maintainer.writeFile(QStringLiteral("FilesToUpdate/Files.xml"), c.files);
        Packager packager(maintainer.path());
        EXPECT_FALSE(packager.build());
        EXPECT_TRUE(packager.error().contains(QLatin1String(c.reason))) << packager.error().toStdString();
        EXPECT_FALSE(QFile::exists(package()));
    }
}

TEST_F(PackagingTest, RegisteringTwiceKeepsOneRowAndTheNewestVersion)
{
    startServer();
    // startServer's skip or fatal failure does not return from this test, so it is checked here.
    if (IsSkipped() || HasFatalFailure())
        return;
    TfrmMain form;
    // Shift+F2 builds and registers in one step, and one success box is the only text shown.
    form.FormKeyDown(Qt::Key_F2, Qt::ShiftModifier);
    ASSERT_EQ(boxes.texts(), QStringList {QStringLiteral("升级程序打包成功！")});
    const QString size = QString::number(QFileInfo(package()).size());
    const QStringList once = recorded();
    // The stored file name is update/ plus the package name, and the size is the byte count of the
    // built zip. softType is compared as the fixed text 009. Version moves from 1.0 to 1.1.
    EXPECT_EQ(once,
        (QStringList {QStringLiteral("1.0|1.1|update/Tavinor1.0_1.1.sky|") + size + QStringLiteral("|009"),
            QStringLiteral("Version|1.1")}));

    // A second registration of the same package still succeeds, but it replaces the row instead of
    // adding a duplicate.
    EXPECT_TRUE(form.RegisterPackage(package(), QStringLiteral("1.1"), QStringLiteral("1.0")));
    EXPECT_EQ(recorded(), once);

    // Without the marker F2 does nothing.
    QFile::remove(maintainer.file(QStringLiteral("aaa.aaa")));
    QFile::remove(package());
    boxes.clear();
    // Both the marker and the Shift modifier are gone here. No box is shown and no package is
    // built.
    form.FormKeyDown(Qt::Key_F2, {});
    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_FALSE(QFile::exists(package()));
}

TEST_F(PackagingTest, ServerFailuresRecordNothingAndTellWhy)
{
    startServer();
    if (IsSkipped() || HasFatalFailure())
        return;
    Packager packager(maintainer.path());
    // The package is built first, so every failure below comes from the database and not from
    // packaging.
    ASSERT_TRUE(packager.build());
    // This is the state before any registration: no package row and Version 1.0.
    const QStringList before = recorded();
    TfrmMain form;

    // The login is refused.
    writeConfig(QStringLiteral("wrong"));
    EXPECT_FALSE(form.RegisterPackage(package(), QStringLiteral("1.1"), QStringLiteral("1.0")));
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_TRUE(boxes.texts()[0].startsWith(QStringLiteral("连接数据库失败\n")));
    // The server's own reason is passed on after the fixed first line.
    EXPECT_TRUE(boxes.texts()[0].contains(QLatin1String("password"), Qt::CaseInsensitive))
        << boxes.texts()[0].toStdString();

    // Failing after the package row was written: the version table is unusable.
    writeConfig(PgServer::password());
    // Renaming the table makes the version update fail after the TV_UpdateFiles row is written.
    // This gives a different box prefix from a connection failure.
    ASSERT_TRUE(server.exec(QStringLiteral("alter table TV_SysParams rename to TV_Gone")));
    boxes.clear();
    EXPECT_FALSE(form.RegisterPackage(package(), QStringLiteral("1.1"), QStringLiteral("1.0")));
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_TRUE(boxes.texts()[0].startsWith(QStringLiteral("访问数据库失败\n")));
    EXPECT_TRUE(boxes.texts()[0].contains(QLatin1String("tv_sysparams"), Qt::CaseInsensitive));
    ASSERT_TRUE(server.exec(QStringLiteral("alter table TV_Gone rename to TV_SysParams")));
    // With the table restored, nothing is left from the failed attempt, so the package row was
    // undone along with the version change.
    EXPECT_EQ(recorded(), before);

    // The server is gone.
    server.stop();
    boxes.clear();
    EXPECT_FALSE(form.RegisterPackage(package(), QStringLiteral("1.1"), QStringLiteral("1.0")));
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_TRUE(boxes.texts()[0].startsWith(QStringLiteral("连接数据库失败\n")));

    // No package: false without a box.
    boxes.clear();
    // A package path that does not exist is refused before any connection, without a message box.
    EXPECT_FALSE(
        form.RegisterPackage(package() + QStringLiteral(".none"), QStringLiteral("1.1"), QStringLiteral("1.0")));
    EXPECT_TRUE(boxes.texts().isEmpty());
}

} // namespace
