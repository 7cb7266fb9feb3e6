#pragma once

// What the result uploads share, whichever room composes their text: the reads and writes of
// one transaction, the rows that went into a text, and the text's pieces.

#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/db/Result.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QVector>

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

// One (qid, EQ_CODE) pair of a paper-result upload.
struct StruEQ {
    qint32 qid = 0;
    qint32 EQ_CODE = 0;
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

namespace upload {

// Once a text is longer than this, no further section joins it; what is left out waits for
// the next call.
constexpr qsizetype kTextLimit = 16384;

// Element content as sent: the characters XML 1.0 cannot carry left out, markup escaped.
QString content(const QString &value);
// <name>value</name>, value as content.
QString element(const QString &name, const QString &value);
// <name>value</name>, value inside a CDATA section (wrapCData), as the platform reads free text.
QString cdataElement(const QString &name, const QString &value);
QString text(const db::Recordset &rs, const char *name);
// A stored duration (a date-time counted from 00:00:00 of day 0) in whole seconds.
QString costSeconds(const db::Field &f);
// The student's answer as sent: its first 497 characters XML can carry, trimmed.
QString answerText(const QString &answer);
// Text inside one CDATA section, without the characters XML 1.0 cannot carry; markers already
// in it are broken up ("]]>" arrives as "] ]>") so it cannot end early.
QString wrapCData(const QString &text);
// The EQ_CODE of the first pair whose qid is key, or -1.
int findEqCode(const QVector<StruEQ> &pairs, int key);

} // namespace upload
