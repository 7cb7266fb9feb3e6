/*
 * Tests the ODBC connection wrapper at two levels: plain string quoting for connection-string
 * values, then a live server run through PgServer. Against that server the tests check parameter
 * binding, transactions, the server's error texts and refused logins. gtest builds a new fixture,
 * and so a new server, for each test. Its SetUp creates table T, skips the test when the server
 * program is absent and fails it on any other start error.
 */
#include "platform/odbc/OdbcConnection.h"
#include "tests/support/PgServer.h"

#include <gtest/gtest.h>

using odbc::OdbcConnection;

TEST(OdbcConnectionString, QuotesWhatItsSyntaxUses)
{
    // A value holding ';', '{', '}', '=' or a leading blank is wrapped in braces, and a '}' inside
    // is doubled, so a}b becomes {a}}b}. Plain values and a null string come back unchanged.
    const struct {
        QString value;
        QString quoted;
    } cases[] = {
        {QStringLiteral("plain"), QStringLiteral("plain")},
        {QStringLiteral("a;b"), QStringLiteral("{a;b}")},
        {QStringLiteral("a}b"), QStringLiteral("{a}}b}")},
        {QStringLiteral("{a"), QStringLiteral("{{a}")},
        {QStringLiteral("k=v"), QStringLiteral("{k=v}")},
        {QStringLiteral(" pad"), QStringLiteral("{ pad}")},
        {QString(), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(odbc::quoteValue(c.value), c.quoted) << c.value.toStdString();
    // connectionString joins key=value pairs with ';' and quotes only the values that need it, so
    // p;w becomes {p;w} while X stays bare.
    EXPECT_EQ(odbc::connectionString(
                  {{QStringLiteral("Driver"), QStringLiteral("X")}, {QStringLiteral("PWD"), QStringLiteral("p;w")}}),
        QStringLiteral("Driver=X;PWD={p;w}"));
}

class OdbcServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        // missing() tells an absent server install, which skips the test, from a real start
        // failure, which fails it.
        if (!server.start(&why)) {
            if (server.missing())
                GTEST_SKIP() << why.toStdString();
            FAIL() << why.toStdString();
        }
        ASSERT_TRUE(server.exec(QStringLiteral("create table T (K varchar(50), V varchar(2000), N integer)")));
    }

    PgServer server;
};

TEST_F(OdbcServerTest, ParametersRoundTripAndTransactionsHold)
{
    OdbcConnection conn;
    QString error;
    // The password holds ";", "}" and "=", so this login only works when it is quoted.
    ASSERT_TRUE(conn.open(server.connectionString(), &error)) << error.toStdString();

    const QString text = QStringLiteral("O'Brien; 升级 ") + QString(600, QLatin1Char('x'));
    // qint64(3000000000LL / 2) is 1500000000, passed as a 64-bit value into the integer column N.
    ASSERT_TRUE(conn.execute(QStringLiteral("insert into T(K,V,N) values(?,?,?)"),
        {QStringLiteral("a"), text, qint64(3000000000LL / 2)}, &error))
        << error.toStdString();
    QList<QStringList> rows;
    // query hands back every column as text: the number comes back as "1500000000" and the SQL
    // null as a null QString, not an empty one.
    ASSERT_TRUE(conn.query(QStringLiteral("select V, N, null from T where K=?"), {QStringLiteral("a")}, &rows, &error));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0][0], text);
    EXPECT_EQ(rows[0][1], QStringLiteral("1500000000"));
    EXPECT_TRUE(rows[0][2].isNull());

    // A rolled back transaction, and one left open when the connection closes, leave nothing.
    ASSERT_TRUE(conn.begin(&error));
    ASSERT_TRUE(conn.execute(QStringLiteral("insert into T(K) values(?)"), {QStringLiteral("b")}, &error));
    ASSERT_TRUE(conn.rollback(&error));
    ASSERT_TRUE(conn.begin(&error));
    ASSERT_TRUE(conn.execute(QStringLiteral("insert into T(K) values(?)"), {QStringLiteral("c")}, &error));
    // close() is called while the transaction from begin() is still open; the check below shows
    // that the insert of c was not kept.
    conn.close();
    // server.rows reads through the server's own session, so only committed rows show: a survives,
    // while b (rolled back) and c (left open) do not.
    EXPECT_EQ(server.rows(QStringLiteral("select K from T order by K")), QStringList {QStringLiteral("a")});

    ASSERT_TRUE(conn.open(server.connectionString(), &error));
    ASSERT_TRUE(conn.begin(&error));
    qint64 affected = 0;
    // The optional last argument of execute receives the number of rows the statement touched,
    // here the one row with K = a.
    ASSERT_TRUE(conn.execute(QStringLiteral("delete from T where K=?"), {QStringLiteral("a")}, &error, &affected));
    EXPECT_EQ(affected, 1);
    ASSERT_TRUE(conn.commit(&error));
    EXPECT_TRUE(server.rows(QStringLiteral("select K from T")).isEmpty());

    // A failing statement reports the server's reason.
    EXPECT_FALSE(conn.execute(QStringLiteral("insert into Missing values(1)"), {}, &error));
    // The server names the missing table in its message, and execute passes that message on in
    // error.
    EXPECT_TRUE(error.contains(QLatin1String("missing"), Qt::CaseInsensitive)) << error.toStdString();
}

TEST_F(OdbcServerTest, RefusedLoginAndUnreachableServerAreReported)
{
    OdbcConnection conn;
    QString error;
    QString wrong = server.connectionString();
    // The password sits in the connection string in its quoted form, so replacing that form swaps
    // in a wrong password and leaves every other key as it was.
    wrong.replace(odbc::quoteValue(PgServer::password()), QStringLiteral("wrong"));
    EXPECT_FALSE(conn.open(wrong, &error));
    EXPECT_TRUE(error.contains(QLatin1String("password"), Qt::CaseInsensitive)) << error.toStdString();
    EXPECT_FALSE(conn.isOpen());

    const quint16 port = server.port();
    // After stop the connection string still names the old port, so open is aimed at a port with
    // no server and must fail with some message.
    server.stop();
    error.clear();
    QString gone = server.connectionString();
    EXPECT_TRUE(gone.contains(QString::number(port)));
    EXPECT_FALSE(conn.open(gone, &error, 5));
    EXPECT_FALSE(error.isEmpty());
}
