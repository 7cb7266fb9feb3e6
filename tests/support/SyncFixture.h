#pragma once

#include "client/data/DM.h"
#include "client/sync/DownloadCenter.h"
#include "client/sync/DownloadStatistics.h"
#include "platform/compose/CswFileInfo.h"
#include "platform/db/Connection.h"
#include "platform/db/Params.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeMessageBox.h"
#include "tests/support/TempProgramDir.h"
#include "tests/support/TestPlatform.h"

#include <QMap>
#include <QVariant>

#include <gtest/gtest.h>
#include <memory>

namespace sync_test {

// The moment the tests live in: 2014-03-05 14:22:07 by the local clock.
QDateTime at(const QString &text);
inline QDateTime testNow()
{
    return at(QStringLiteral("2014-03-05 14:22:07"));
}

// A program folder with a fresh database, the platform on 127.0.0.1, the fixed addresses and
// the file roots pointed at it, student "stu1" (platform id "yz_7") signed in.
class SyncFixture : public ::testing::Test {
protected:
    SyncFixture();
    ~SyncFixture() override;

    // A centre as a cycle makes it, with its statistics wired.
    std::unique_ptr<TDownloadCenter> makeCenter(bool showMessage = false);

    db::Connection &conn();
    void exec(const QString &sql, const db::Params &params = {});
    QVariant scalar(const QString &sql, const db::Params &params = {});
    int count(const QString &sql, const db::Params &params = {}) { return scalar(sql, params).toInt(); }
    void setParam(const QString &key, const QString &value);

    // Package bytes with that header and one small XML entry.
    static QByteArray package(const TCswFileInfo &info);
    static TCswFileInfo header(quint8 subject, quint8 grade = 7, quint8 version = 2, quint8 column = 1,
        const QString &title = QStringLiteral("课件一"));

    // The platform's SOAP service: each operation answers with its text; an operation
    // mapped to "!fault" answers with status 500 and a fault.
    void serveSoap(const QMap<QString, QString> &replies);
    // The requests' "XML" texts sent to one operation, in order.
    QStringList soapRequests(const QString &operation) const;
    // The server-time form post answers with text.
    void serveServerTime(const QString &text);
    int serverTimeRequests() const;

    QString log(const QString &name) const;
    bool exists(const QString &relative) const;

    testing_support::TempProgramDir dir;
    testing_support::FakeMessageBox boxes;
    testing_support::FakeClock clock {testNow()};
    testing_support::TestPlatform platform;
    std::unique_ptr<TfrmDM> dm;
    TDownloadStatistics stats;

private:
    db::Connection m_conn;
    QByteArray m_previousPlatform;
};

} // namespace sync_test
