#pragma once

#include "client/data/UploadText.h"
#include "client/sync/DownloadCenter.h"
#include "platform/db/Connection.h"

#include <QList>
#include <QString>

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
