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

} // namespace testing_support
