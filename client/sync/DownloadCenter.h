#pragma once

#include "client/data/DataInterface.h"
#include "client/sync/DownloadMgr.h"
#include "client/data/Global.h"
#include "platform/db/Connection.h"
#include "platform/win/Messages.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>

namespace pugi {
class xml_document;
class xml_node;
} // namespace pugi

// One (qid, EQ_CODE) pair of a paper-result upload.
struct StruEQ {
    qint32 qid = 0;
    qint32 EQ_CODE = 0;
};

// How a step ended. The cycle ends its run after ReplyNotXml, as it did when an unreadable
// courseware reply raised out of the step.
enum class StepResult {
    Finished,       // done, including every failure the step logs and gets over
    AlreadyRunning, // the kind's busy bit was set: nothing was done
    ReplyNotXml,    // the service's reply was not well-formed XML
};

// The object through which one synchronisation run talks to the platform: a database
// connection, a local data service and a download manager of its own, the date window that
// every step sends, and one method per kind of material (a step).
//
// A centre belongs to the thread that created it. Each remote call goes through a fresh
// service proxy or remote-service object made on that thread.
class TDownloadCenter {
public:
    // Asks for the platform's time; false when it could not be had.
    using ServerTimeSource = std::function<bool(QDateTime &ServerTime)>;

    // AShowMessage keeps the progress lines (progressLines()) for a progress window.
    TDownloadCenter(win::Handle AHandle, bool AShowMessage);
    ~TDownloadCenter();
    TDownloadCenter(const TDownloadCenter &) = delete;
    TDownloadCenter &operator=(const TDownloadCenter &) = delete;

    // A new remote-service object, kept until the next one is made.
    std::shared_ptr<IRemoteCommon> NewRemoteCommon();

    // The date window of a kind: BeginDate is the newest stored download date of the kind
    // but no earlier than 14 days before ServerTime; SynBeginDate the newest stored publish
    // date. Without the server's time the three keep the values given (the steps start them
    // at the zero day).
    void GetSynDates(TSynType Kind, QDateTime &BeginDate, QDateTime &ServerTime, QDateTime &SynBeginDate);

    // The courseware step. Its arguments are the cycle's settings; the step consults none.
    StepResult DownloadDailyCoursewares(bool AutoFlag = true, const QDateTime &BeginTime = {},
                                        const QDateTime &EndTime = {}, const QString &Subject = {});
    // Later steps, one method each, share the skeleton below: DownloadPaper,
    // DownLoadHomework, DownloadReadingBook, DownloadClassNotice, DownloadTeacherReply, and
    // the uploads Upload and UploadPaper.

    // Test results of every user not yet accepted by the platform (null flags not counted).
    int GetUploadCswNum();
    // The student's questions not yet sent.
    int GetQuestionNum();
    // Text inside one CDATA section: inner "<![CDATA[" and "]]>" are broken up.
    static QString WrapCData(const QString &Text);
    // The EQ_CODE of the first pair whose qid is Key; -1 when there is none.
    static int FindEQCode(const QVector<StruEQ> &pairs, int Key);

    // Uploads
    // How an upload ended. Rows are never marked sent unless the platform accepted them.
    enum class UploadResult {
        AlreadyRunning, // the other upload (or this one) runs: nothing was done
        NothingToSend,  // no pending row of the student
        Accepted,       // the platform answered "0": the rows sent are marked sent
        Refused,        // any other or an unreadable answer: the rows sent are pending again
        NotDelivered,   // no answer (network, service down): the rows sent stay "being sent"
        Failed,         // the local database failed: nothing was sent, or the answer not recorded
    };
    // The newest pending result of a downloaded paper with its answers.
    UploadResult UploadPaper();
    // The newest pending courseware result with every pending answer, remedy link, knowledge
    // and ability counter, and the new questions to teachers (their pictures by FTP first).
    UploadResult Upload();

    // A progress line: a new time-stamped line, or Text added to the last one.
    void ShowInfo(const QString &Text, bool Append);
    void ShowProgress(const QString &fileName, qint64 speed);
    void ProgressEnd();
    QStringList progressLines() const { return FProgressLines; }
    QString taskLabel() const { return FTaskLabel; }
    QString speedLabel() const { return FSpeedLabel; }

    TDownloadMgr &downloadMgr() { return *FDownloadMgr; }
    std::shared_ptr<ICommon> common() const { return FCommon; }
    db::Connection &connection() { return Fcnn; }

    // Where the server time comes from; by default a fresh remote-service object's
    // GetServerTime. Tests put a clock of their own here.
    void setServerTimeSource(ServerTimeSource source) { FServerTime = std::move(source); }

private:
    // The skeleton of the download steps.
    // "<Root><UserId/><PassWord/><BeginDate/><EndDate/><SynBeginTime/>" + own + "</Root>",
    // values pasted as they are.
    static QString stepRequest(const QString &root, const QDateTime &BeginDate, const QDateTime &ServerTime,
                               const QDateTime &SynBeginDate, const QString &ownElements = {});
    // Calls one operation through a fresh proxy; a failed call is logged under title in
    // "error.log" and gives nothing.
    std::optional<QString> callService(const QString &operation, const QString &request, const QString &title);
    // The reply's status: the trimmed text of the root's child "Result".
    static QString replyResult(const pugi::xml_document &doc);
    // Posts an upload text to the web server's address kept under urlParam, logs the answer in
    // "upload_Response.log" and returns it (empty when nothing came back).
    QString postUpload(const QString &urlParam, const QString &xml);
    bool serverTime(QDateTime &t);

    win::Handle FFormHandle = 0;
    db::Connection Fcnn;
    std::shared_ptr<ICommon> FCommon;
    std::shared_ptr<IRemoteCommon> FRemoteCommon;
    bool FShowMessage = false;
    QStringList FProgressLines;
    QString FTaskLabel;
    QString FSpeedLabel;
    std::unique_ptr<TDownloadMgr> FDownloadMgr;
    ServerTimeSource FServerTime;

    // Download steps of the cycle
    // Each step fetches every file it needs before it opens its one write transaction, so a
    // slow server never holds the database's write lock, and a reply is stored whole or not
    // at all: its date window moves only when it was stored.
public:
    // Papers of the window, handed to the download manager to fetch, compose and store.
    StepResult DownloadPaper();
    // Homework, recommended reading (with attachments) and class notices: an item listed
    // again replaces its row and becomes unopened. A reading attachment that cannot be
    // fetched leaves no file; it is logged and fetched again by the next run.
    StepResult DownLoadHomework();
    StepResult DownloadReadingBook();
    StepResult DownloadClassNotice();
    // Teachers' answers of the last 14 days: new answers are added or update the stored
    // question; reply pictures are fetched only for rows that change or still lack theirs.
    // A stored reply is acknowledged to the platform.
    StepResult DownloadTeacherReply();

private:
    // The shared body of the homework, reading and notice steps.
    StepResult downloadListStep(TSynType Kind);
};
