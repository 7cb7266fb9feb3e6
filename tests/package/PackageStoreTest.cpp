// The package store: a batch of courseware packages put in place and brought to the disk,
// undone whole when it cannot be; a row that cannot commit keeps the older package and row.
#include "client/package/PackageStore.h"
#include "client/data/DM.h"
#include "client/data/Global.h"
#include "client/package/CswPackageWriter.h"
#include "platform/base/Ansi.h"
#include "platform/db/Connection.h"
#include "platform/db/Transaction.h"
#include "tests/support/DbQueries.h"
#include "tests/support/DiskSyncs.h"
#include "tests/support/TempProgramDir.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

const QString kPlaceA = QStringLiteral("csw/stu1/3/cswfiles/a.csw");
const QString kPlaceB = QStringLiteral("csw/stu1/3/cswfiles/b.csw");

class PackageStoreTest : public ::testing::Test {
protected:
    PackageStoreTest()
    {
        resetGlobals();
        g_CurUserId.set(QStringLiteral("stu1"));
        EXPECT_TRUE(openProgramDatabase(cnn));
    }
    ~PackageStoreTest() override { resetGlobals(); }

    // A package titled title, arrived at incoming (relative to the program folder).
    QString arrive(const QString &incoming, const QString &title)
    {
        TCswFileInfo info;
        info.cDate = QStringLiteral("2014-03-04 10:00:00");
        info.cTitle = title;
        info.cSubject = 3;
        info.cFileId = QStringLiteral("F1");
        const QString path = dir.file(incoming);
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(WriteCswPackage(path, info, {{QStringLiteral("a.xml"), QByteArray("<a/>"), {}}}).ok());
        return path;
    }
    CoursewarePlacement prepared(const QString &fileId, const QString &fileName, const QString &package)
    {
        CoursewarePlacement p;
        EXPECT_EQ(store.prepare({fileId, fileName, false, {}, 0, {}, {}}, package, p), PackageStore::Outcome::Stored);
        return p;
    }
    QString title(const QString &relative) const
    {
        QFile f(dir.file(relative));
        TCswFileInfo info;
        return f.open(QIODevice::ReadOnly) && ReadCswFileInfo(f, info) ? info.cTitle : QString();
    }
    QVariant scalar(const QString &sql) { return testing_support::scalarOf(cnn, sql); }
    QString log() const { return base::fromAnsi(dir.readFile(QStringLiteral("log/downloadcsw.log"))); }

    testing_support::TempProgramDir dir;
    db::Connection cnn;
    PackageStore store {[this]() -> db::Connection & { return cnn; }, QStringLiteral("stu1")};
};

TEST_F(PackageStoreTest, AFailedFlushTakesEveryPlacementOfTheBatchBack)
{
    const QString older = arrive(kPlaceA, QStringLiteral("older"));
    const QString newA = arrive(QStringLiteral("csw/in0"), QStringLiteral("newer"));
    const QString newB = arrive(QStringLiteral("csw/in1"), QStringLiteral("b"));
    PackageBatch batch(store);
    CoursewarePlacement a = prepared(QStringLiteral("K1"), QStringLiteral("a"), newA);
    a.durable = true;
    ASSERT_TRUE(batch.add(a));
    ASSERT_TRUE(batch.add(prepared(QStringLiteral("K2"), QStringLiteral("b"), newB)));
    QStringList placesAtFlush;
    batch.place([&](const QString &) {
        placesAtFlush << title(kPlaceA) + QLatin1Char('/') + title(kPlaceB);
        return false;
    });

    EXPECT_EQ(placesAtFlush, QStringList {QStringLiteral("newer/b")}); // one flush, after placing
    EXPECT_FALSE(batch.placed(0));
    EXPECT_FALSE(batch.placed(1));
    EXPECT_EQ(title(kPlaceA), QStringLiteral("older"));
    EXPECT_FALSE(QFileInfo::exists(dir.file(kPlaceB)));
    EXPECT_FALSE(QFileInfo::exists(older + QStringLiteral(".old")));
    EXPECT_TRUE(QFileInfo::exists(newA) && QFileInfo::exists(newB)); // back where they arrived
    EXPECT_EQ(log().count(QStringLiteral("cannot write ")), 2);
}

// The older row names its place until the newer row commits: a package whose bytes may not
// be on the disk yet goes over the older one only after a flush.
TEST_F(PackageStoreTest, APackageGoesOverAnOlderOneOnlyWithItsBytesOnTheDisk)
{
    for (const bool flushed : {true, false}) {
        SCOPED_TRACE(flushed);
        arrive(kPlaceA, QStringLiteral("older"));
        QFile::remove(dir.file(kPlaceB));
        PackageBatch batch(store);
        ASSERT_TRUE(batch.add(prepared(
            QStringLiteral("K1"), QStringLiteral("a"), arrive(QStringLiteral("csw/in0"), QStringLiteral("newer")))));
        ASSERT_TRUE(batch.add(prepared(
            QStringLiteral("K2"), QStringLiteral("b"), arrive(QStringLiteral("csw/in1"), QStringLiteral("b")))));
        QStringList placeAAtFlush;
        batch.place([&](const QString &) {
            placeAAtFlush << title(kPlaceA);
            return flushed || placeAAtFlush.size() > 1;
        });

        EXPECT_EQ(placeAAtFlush.first(), QStringLiteral("older"));
        EXPECT_EQ(batch.placed(0), flushed);
        EXPECT_TRUE(batch.placed(1)); // a new place waits for nothing
        EXPECT_EQ(title(kPlaceA), flushed ? QStringLiteral("newer") : QStringLiteral("older"));
    }
}

TEST_F(PackageStoreTest, APlaceTakenTwiceInABatchWaitsForTheNextOne)
{
    const QString first = arrive(QStringLiteral("csw/in0"), QStringLiteral("1"));
    PackageBatch batch(store);
    ASSERT_TRUE(batch.add(prepared(QStringLiteral("K1"), QStringLiteral("a"), first)));
    // The second would put the first one's older package out of reach.
    EXPECT_FALSE(batch.add(prepared(QStringLiteral("K2"), QStringLiteral("A"), first))); // any case
    EXPECT_TRUE(batch.add(prepared(QStringLiteral("K3"), QStringLiteral("b"), first)));
}

TEST_F(PackageStoreTest, ARowThatCannotCommitKeepsTheOlderPackageAndRow)
{
    CoursewarePlacement p = prepared(
        QStringLiteral("K1"), QStringLiteral("a"), arrive(QStringLiteral("csw/in0"), QStringLiteral("older")));
    ASSERT_TRUE(store.place(p));
    ASSERT_EQ(store.commit(p), PackageStore::Outcome::Stored);

    cnn.execute(
        QStringLiteral("create trigger t before insert on CswFiles begin select raise(abort, 'disk is full'); end"));
    const QString incoming = arrive(QStringLiteral("csw/in1"), QStringLiteral("newer"));
    CoursewarePlacement q = prepared(QStringLiteral("K1"), QStringLiteral("a"), incoming);
    ASSERT_TRUE(store.place(q));
    EXPECT_EQ(store.commit(q), PackageStore::Outcome::RowRefused);
    EXPECT_EQ(title(kPlaceA), QStringLiteral("older"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from CswFiles where FileId='K1'")).toInt(), 1);
    EXPECT_FALSE(QFileInfo::exists(q.aside));
    EXPECT_EQ(title(QStringLiteral("csw/in1")), QStringLiteral("newer"));

    cnn.execute(QStringLiteral("drop trigger t"));
    ASSERT_TRUE(store.place(q));
    EXPECT_EQ(store.commit(q), PackageStore::Outcome::Stored);
    EXPECT_EQ(title(kPlaceA), QStringLiteral("newer"));
    EXPECT_EQ(
        scalar(QStringLiteral("select Title from CswFiles where FileId='K1'")).toString(), QStringLiteral("newer"));
    EXPECT_FALSE(QFileInfo::exists(q.aside));
}

// Inside a transaction of the caller's the row is not stored until that one commits: the
// older package stays aside, where a rollback can still take it back.
TEST_F(PackageStoreTest, TheOlderPackageStaysAsideUntilTheRowIsStoredForGood)
{
    CoursewarePlacement p = prepared(
        QStringLiteral("K1"), QStringLiteral("a"), arrive(QStringLiteral("csw/in0"), QStringLiteral("older")));
    ASSERT_TRUE(store.place(p));
    ASSERT_EQ(store.commit(p), PackageStore::Outcome::Stored);

    CoursewarePlacement q = prepared(
        QStringLiteral("K1"), QStringLiteral("a"), arrive(QStringLiteral("csw/in1"), QStringLiteral("newer")));
    ASSERT_TRUE(store.place(q));
    {
        db::Transaction outer(cnn);
        ASSERT_TRUE(outer.begun().ok());
        EXPECT_EQ(store.commit(q), PackageStore::Outcome::Stored);
        EXPECT_TRUE(QFileInfo::exists(q.aside));
    }
    EXPECT_EQ(
        scalar(QStringLiteral("select Title from CswFiles where FileId='K1'")).toString(), QStringLiteral("older"));
    PackageStore::undo(q);
    EXPECT_EQ(title(kPlaceA), QStringLiteral("older"));
}

// The older package goes only once the newer row is on the disk: a power cut must not leave
// the row naming a package that is gone. Where the disk did not take the row, it stays aside.
TEST_F(PackageStoreTest, TheOlderPackageGoesOnlyWithTheNewerRowOnTheDisk)
{
    testing_support::DiskSyncs syncs;
    cnn.close();
    ASSERT_TRUE(openProgramDatabase(cnn));
    for (const bool diskFails : {false, true}) {
        SCOPED_TRACE(diskFails ? "the disk refuses the sync" : "the disk takes it");
        const QString fileId = diskFails ? QStringLiteral("K2") : QStringLiteral("K1");
        const QString name = diskFails ? QStringLiteral("b") : QStringLiteral("a");
        CoursewarePlacement p = prepared(fileId, name, arrive(QStringLiteral("csw/in0"), QStringLiteral("older")));
        syncs.watch([] { return true; });
        ASSERT_TRUE(store.place(p));
        ASSERT_EQ(store.commit(p), PackageStore::Outcome::Stored);
        EXPECT_FALSE(syncs.logSyncedBeforeStep()); // a new place waits for no disk

        CoursewarePlacement q = prepared(fileId, name, arrive(QStringLiteral("csw/in1"), QStringLiteral("newer")));
        ASSERT_TRUE(store.place(q));
        syncs.watch([&] { return QFileInfo::exists(q.aside); });
        syncs.failSyncs(diskFails);
        EXPECT_EQ(store.commit(q), PackageStore::Outcome::Stored);
        syncs.failSyncs(false);

        EXPECT_EQ(title(diskFails ? kPlaceB : kPlaceA), QStringLiteral("newer"));
        EXPECT_EQ(scalar(QStringLiteral("select Title from CswFiles where FileId='%1'").arg(fileId)).toString(),
            QStringLiteral("newer"));
        EXPECT_EQ(QFileInfo::exists(q.aside), diskFails);
        EXPECT_EQ(syncs.logSyncedBeforeStep(), !diskFails);
        EXPECT_EQ(log().contains(QStringLiteral("not brought to the disk")), diskFails);
    }
}

} // namespace
