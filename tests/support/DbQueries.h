#pragma once

#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"

#include <QString>
#include <QVariant>

#include <gtest/gtest.h>

// What a test asks of the database directly, for its fixtures to share. A statement that
// does not run fails the test, naming the statement and the database's message.
namespace testing_support {

inline void execOrFail(db::Connection &c, const QString &sql)
{
    ASSERT_GE(c.execute(sql), 0) << c.lastError().toStdString() << "\n" << sql.toStdString();
}

// The first column of the first row; null when there is no row.
inline QVariant scalarOf(db::Connection &c, const QString &sql)
{
    db::Recordset rs;
    EXPECT_TRUE(rs.open(c, sql)) << rs.lastError().toStdString() << "\n" << sql.toStdString();
    return rs.isEmpty() ? QVariant() : rs.field(0).value();
}

// From now on the database file of c cannot grow on c, as on a full disk: an insert into table
// fails with SQLite's own "database or disk is full". roomAgain() ends it.
inline void fillDiskOnInsertInto(db::Connection &c, const QString &table)
{
    execOrFail(c, QStringLiteral("create table if not exists DiskFiller(b)"));
    execOrFail(c,
        QStringLiteral("create trigger DiskFull before insert on %1 begin insert into DiskFiller "
                       "values(zeroblob(1000000)); end")
            .arg(table));
    // Lowered to the pages the file has now, no lower.
    execOrFail(c, QStringLiteral("pragma max_page_count = 1"));
}

inline void roomAgain(db::Connection &c)
{
    execOrFail(c, QStringLiteral("pragma max_page_count = 1073741823"));
    execOrFail(c, QStringLiteral("drop trigger DiskFull"));
}

} // namespace testing_support
