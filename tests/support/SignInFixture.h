#pragma once

#include "client/data/DM.h"
#include "client/data/Global.h"
#include "platform/base/Ansi.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/win/Application.h"
#include "tests/support/FakeMessageBox.h"
#include "tests/support/TempProgramDir.h"
#include "tests/support/TestPlatform.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QVariantMap>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace signin_testing {

// A program folder with the delivered database whose platform addresses (SysParams and the
// fixed ones) point at a local test platform, and a data module on it.
class SignInFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetGlobals();
        win::resetTerminateRequest();
        qputenv("CORVELLO_PLATFORM", platform.baseUrl().toUtf8());
        exec(QStringLiteral(
                 "update SysParams set ParamValue = replace(ParamValue, 'http://platform.tavinor.example', :base)"),
            {{QStringLiteral("base"), platform.baseUrl()}});
        dm = std::make_unique<TfrmDM>();
    }
    void TearDown() override
    {
        dm.reset();
        qunsetenv("CORVELLO_PLATFORM");
        resetGlobals();
        win::resetTerminateRequest();
    }

    // The test's own statements, on a connection of its own.
    db::Connection &conn()
    {
        if (!own.isOpen())
            openProgramDatabase(own);
        return own;
    }
    void exec(const QString &sql, const db::Params &params = {})
    {
        ASSERT_GE(conn().execute(sql, params), 0) << conn().lastError().toStdString();
    }
    QVariant scalar(const QString &sql, const db::Params &params = {})
    {
        db::Recordset rs;
        if (!rs.open(conn(), sql, params) || rs.isEmpty())
            return {};
        return rs.field(0).value();
    }
    // Every row of a statement as name -> value maps.
    QList<QVariantMap> rows(const QString &sql, const db::Params &params = {})
    {
        QList<QVariantMap> out;
        db::Recordset rs;
        if (!rs.open(conn(), sql, params))
            return out;
        for (rs.first(); !rs.eof(); rs.next()) {
            QVariantMap m;
            for (const QString &name : rs.fieldNames())
                m.insert(name, rs.field(name).value());
            out << m;
        }
        return out;
    }
    QString param(const QString &key)
    {
        return scalar(
            QStringLiteral("select ParamValue from SysParams where ParamKey=:k"), {{QStringLiteral("k"), key}})
            .toString();
    }
    // A log file of the program folder, decoded from the ANSI code page.
    QString log(const QString &file) const { return base::fromAnsi(dir.readFile(QStringLiteral("log/") + file)); }

    // The passport answers every sign-in with this JSON, wrapped as the service wraps it.
    void passport(const QString &json)
    {
        platform.setReply("POST", QStringLiteral("/api/getlogin"), testplatform::Reply::text('(' + json + ')'));
    }

    testing_support::TempProgramDir dir;
    testing_support::FakeMessageBox boxes;
    testing_support::TestPlatform platform;
    std::unique_ptr<TfrmDM> dm;
    db::Connection own;
};

// The reply of an accepted student.
inline QString studentJson(const QString &name = QStringLiteral("示例学生"), int role = 1)
{
    return QStringLiteral("{\"status\":\"0\",\"msg\":{\"UserRole\":%1,\"Id\":10001,\"UserName\":\"%2\","
                          "\"UserFace\":\"face.jpg\",\"Token\":\"TK-1\",\"SchoolId\":12,\"SchoolName\":\"示例中学\","
                          "\"ClassId\":301}}")
        .arg(role)
        .arg(name);
}

// Processes events until pred holds or the time is up; returns pred().
inline bool processUntil(const std::function<bool()> &pred, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return pred();
}

} // namespace signin_testing
