#pragma once

#include "client/sync/DownloadCenter.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/db/Result.h"

#include <QList>
#include <QString>
#include <QVariant>

// A row of a table that went into a text.
struct SentRow {
    QString table;
    qint64 rowid = -1;
};

// A question that went into a text, with its element.
struct SentQuestion {
    qint64 rowid = -1;
    QVariant askDate;
    QString xml;
};

// Reads and writes of one transaction; the first failure stops the rest and keeps its text.
class UploadWork {
public:
    explicit UploadWork(db::Connection &conn) : m_conn(conn) { }
    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    void fail(const QString &e) { m_error = e.isEmpty() ? QStringLiteral("unknown error") : e; }
    // Fails the work when r failed (a transaction's begin or commit); whether it is still ok.
    bool check(const db::Result &r)
    {
        if (ok() && !r)
            fail(r.error());
        return ok();
    }

    bool open(db::Recordset &rs, const QString &sql, const db::Params &params = {});
    int execute(const QString &sql, const db::Params &params);

private:
    db::Connection &m_conn;
    QString m_error;
};

// What every result upload shares. It reads its rows and marks them "being sent" (-1) in one
// transaction, posts the text with no transaction open, and settles the flags of exactly the
// rows it sent in one more transaction once the platform has answered. A row changed by a
// saver while its text was on the way is pending again (0) and is not marked sent by that
// answer. An upload says only what differs: its progress lines, its rows and its text.
class UploadStep {
public:
    using UploadResult = TDownloadCenter::UploadResult;

    virtual ~UploadStep() = default;
    UploadStep(const UploadStep &) = delete;
    UploadStep &operator=(const UploadStep &) = delete;

    UploadResult run();

protected:
    explicit UploadStep(TDownloadCenter &centre);

    virtual void showOpening() = 0;
    // Inside the rows' transaction: reads the rows into m_xml and m_sent.
    virtual void collect(UploadWork &work) = 0;
    // After the rows' transaction: what goes out without one (question pictures).
    virtual void afterRows() { }
    virtual void nothingToSend() { }
    // The "upload.log" title of the text, the SysParams key of its address and the lines
    // shown once it was posted.
    virtual QString logTitle() const = 0;
    virtual QString urlParam() const = 0;
    virtual QString failedLine() const = 0;
    virtual QString sentLine() const = 0;

    // The title of its records in "error.log".
    QString m_title;
    TDownloadCenter &m_centre;
    db::Connection &m_conn;
    QString m_xml;
    QList<SentRow> m_sent;
    QList<SentQuestion> m_sentQuestions;
};

namespace upload {

// Once a text is longer than this, no further section joins it; what is left out waits for
// the next call.
constexpr qsizetype kTextLimit = 16384;

QString element(const QString &name, const QString &value);
QString text(const db::Recordset &rs, const char *name);
// A stored duration (a date-time counted from 00:00:00 of day 0) in whole seconds.
QString costSeconds(const db::Field &f);
// The student's answer as sent: its first 497 characters, trimmed.
QString answerText(const QString &answer);

} // namespace upload
