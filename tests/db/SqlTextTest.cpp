/*
 * Checks that sqlQuoted wraps text in single quotes and doubles each quote inside, while
 * sqlEscaped doubles quotes without wrapping. It then stores a value built to close the literal
 * early and reads it back unchanged from a real database file.
 */
#include "platform/db/SqlText.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(SqlText, QuotesDoubleInnerQuotes)
{
    // A null QString still gives a literal: the two-quote empty string, never nothing.
    EXPECT_EQ(db::sqlQuoted(QString()), QStringLiteral("''"));
    EXPECT_EQ(db::sqlQuoted(QStringLiteral("O'Brien")), QStringLiteral("'O''Brien'"));
    // No outer quotes are added, so each of the two quotes becomes two: four in all.
    EXPECT_EQ(db::sqlEscaped(QStringLiteral("''")), QStringLiteral("''''"));
}

// A pasted value that tries to end the text early stays one value.
TEST(SqlText, PastedValueNeverEndsTheTextEarly)
{
    QTemporaryDir dir;
    db::Connection c;
    ASSERT_TRUE(c.create(dir.filePath(QStringLiteral("t.sdb")), QStringLiteral("pw"))) << c.lastError().toStdString();
    ASSERT_GE(c.execute(QStringLiteral("create table t(v text)")), 0);
    const QString hostile = QStringLiteral("x'); delete from t; --");
    // Quoted, the value becomes 'x''); delete from t; --', a single literal, so exactly one row is
    // inserted and nothing is deleted.
    ASSERT_EQ(c.execute(QStringLiteral("insert into t(v) values(%1)").arg(db::sqlQuoted(hostile))), 1);
    db::Recordset rs;
    ASSERT_TRUE(
        rs.open(c, QStringLiteral("select v from t where v like '%1%'").arg(db::sqlEscaped(QStringLiteral("x')")))));
    ASSERT_EQ(rs.recordCount(), 1);
    rs.first();
    EXPECT_EQ(rs.field(QStringLiteral("v")).asString(), hostile);
}
