/*
 * Gives each test a fresh program directory, a fake message box and a new TfrmDM, whose con1
 * connection the helpers query. Globals are reset before the data module is created and again
 * after it is destroyed, so each test starts and ends with clean shared state. rowsOf builds one
 * attempt's rows, and keep passes them to KeepPendingAttempt, failing the test on error. stored
 * and pending read back the database and the pending folder.
 */
#pragma once

#include "client/data/DM.h"
#include "client/data/Global.h"
#include "client/papermodel/PendingAttempt.h"
#include "platform/db/Recordset.h"
#include "tests/support/DbQueries.h"
#include "tests/support/FakeMessageBox.h"
#include "tests/support/TempProgramDir.h"

#include <QDateTime>
#include <QDir>
#include <gtest/gtest.h>

#include <memory>

// The student's pending folder beside a database of its own. Each attempt stores one
// WeekErrorQes row named by its id, so what was stored reads back as the ids.
class PendingAttemptsFixture : public ::testing::Test {
protected:
    PendingAttemptsFixture()
    {
        resetGlobals();
        dm = std::make_unique<TfrmDM>();
    }
    ~PendingAttemptsFixture() override
    {
        dm.reset();
        resetGlobals();
    }

    static TAttemptRows rowsOf(const QString &id, const QString &userId, int subject = 3)
    {
        // Each attempt carries one WeekErrorQes row whose ErrorFileName is the id, which is what
        // stored() reads back. subject defaults to 3, and the update time is fixed.
        TAttemptRows rows;
        rows.id = id;
        rows.userId = userId;
        rows.insert(QStringLiteral("WeekErrorQes"),
            {{QStringLiteral("UserID"), userId}, {QStringLiteral("Subject"), subject},
                {QStringLiteral("ErrorFileName"), id},
                {QStringLiteral("UpdateTime"), QDateTime(QDate(2014, 3, 5), QTime(14, 22, 7))}},
            QStringLiteral("not stored"));
        return rows;
    }
    static void keep(const TAttemptRows &rows)
    {
        QString error;
        ASSERT_TRUE(KeepPendingAttempt(rows, &error)) << error.toStdString();
    }
    // The ids stored, in order.
    QStringList stored()
    {
        db::Recordset rs;
        // Ordering by ErrorFileName makes the list sorted by id, whatever order the rows were
        // stored in.
        EXPECT_TRUE(rs.open(dm->con1, QStringLiteral("select ErrorFileName from WeekErrorQes order by 1")));
        QStringList ids;
        for (rs.first(); !rs.eof(); rs.next())
            ids << rs.field(0).asString();
        return ids;
    }
    QStringList pending(const QString &pattern = QStringLiteral("*.attempt")) const
    {
        // AllEntries together with System lists folders and symbolic links as well as files,
        // sorted by name.
        return QDir(dir.file(QStringLiteral("csw/stu1/pending")))
            .entryList({pattern}, QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
    QString errorLog() const { return QString::fromLocal8Bit(dir.readFile(QStringLiteral("log/error.log"))); }

    testing_support::TempProgramDir dir;
    testing_support::FakeMessageBox boxes;
    // Declared last, but the destructor resets it explicitly so the data module is gone before the
    // globals are reset.
    std::unique_ptr<TfrmDM> dm;
};
