#include "client/data/DM.h"
#include "platform/base/JetDate.h"
#include "platform/win/Application.h"
#include "tests/support/FakeMessageBox.h"
#include "tests/support/TempProgramDir.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

class DataModuleTest : public ::testing::Test {
protected:
    void TearDown() override { win::resetTerminateRequest(); }
    testing_support::FakeMessageBox boxes;
};

TEST_F(DataModuleTest, OpensBothConnectionsAndCachesShownTypeRows)
{
    testing_support::TempProgramDir dir;
    TfrmDM dm;
    EXPECT_EQ(frmDM, &dm);
    EXPECT_TRUE(dm.con1.isOpen());
    EXPECT_TRUE(dm.conTrans.isOpen());
    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_FALSE(win::terminateRequested());
    ASSERT_TRUE(dm.qryPub.isOpen());
    // The seeded grade 8 is hidden and must never be found in the cache.
    EXPECT_TRUE(dm.qryPub.locate({QStringLiteral("type"), QStringLiteral("id")}, {1, 1}));
    EXPECT_FALSE(dm.qryPub.locate({QStringLiteral("type"), QStringLiteral("id")}, {1, 8}));
    EXPECT_TRUE(dm.qryPub2.locate({QStringLiteral("AbilityIndex"), QStringLiteral("Subject")}, {2, 3}));
}

TEST_F(DataModuleTest, MissingDatabaseReportsEachConnectionAndAsksToTerminate)
{
    testing_support::TempProgramDir dir({.withDatabase = false, .withLog = true});
    TfrmDM dm;
    const QStringList texts = boxes.texts();
    ASSERT_EQ(texts.size(), 2);
    EXPECT_TRUE(texts[0].startsWith(QStringLiteral("初始化数据库连接1失败!")));
    EXPECT_GT(texts[0].size(), QStringLiteral("初始化数据库连接1失败!").size()); // the error follows
    EXPECT_TRUE(texts[1].startsWith(QStringLiteral("初始化数据库连接2失败!")));
    EXPECT_TRUE(win::terminateRequested());
    EXPECT_FALSE(dm.qryPub.isOpen());
    EXPECT_FALSE(QFile::exists(dir.databaseFile())); // never a new empty database
}

TEST_F(DataModuleTest, MaxReplaceDate)
{
    testing_support::TempProgramDir dir;
    TfrmDM dm;
    EXPECT_EQ(dm.GetMaxReplaceDate(), QStringLiteral("0"));
    dm.con1.execute(QStringLiteral("insert into CswFiles (UserId, ReplaceDate) values ('u', :d)"),
        {{QStringLiteral("d"), QDateTime(QDate(2014, 3, 5), QTime(14, 22, 7))}});
    dm.con1.execute(QStringLiteral("insert into CswFiles (UserId, ReplaceDate) values ('u', :d)"),
        {{QStringLiteral("d"), QDateTime(QDate(2013, 1, 1), QTime(0, 0))}});
    EXPECT_EQ(dm.GetMaxReplaceDate(), QStringLiteral("2014-03-05 14:22:07"));
}

TEST(ConnectionString, NamesTheProgramDatabaseWithItsPassword)
{
    testing_support::TempProgramDir dir;
    const QString s = GetDBConnectionString();
    EXPECT_TRUE(s.startsWith(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=")));
    EXPECT_TRUE(
        s.endsWith(QStringLiteral("\\Data\\Tavinor.sdb;User ID=Admin;Jet OLEDB:Database Password=桐quinsare枫;")));
    EXPECT_EQ(databasePassword().size(), 10);
}

} // namespace
