#pragma once

#include "client/data/DataInterface.h"
#include "client/data/Global.h"
#include "client/data/UploadText.h"
#include "client/sync/DownloadMgr.h"
#include "platform/db/Connection.h"
#include "platform/win/Messages.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>

class CycleCommon;
class TRemoteCommon;

// How a step ended. The cycle ends its run after ReplyNotXml: a platform that answers one
// step with something other than XML is asked again at the next cycle, not by the next step.
enum class StepResult {
    Finished, // done, including every failure the step logs and gets over
    AlreadyRunning, // the kind's busy bit was set: nothing was done
    ReplyNotXml, // the service's reply was not well-formed XML
};

// The object through which one synchronisation run talks to the platform: a database
// connection (which its local and remote services share), a local data service whose
// SysParams values are read once, at the first one asked for (a value another program
// changes meanwhile is seen by the next run), a download manager of its own, the date window that
// every step sends, and one method per kind of material (a step). The methods are the entry
// points the rest of the program calls; each step lives in a file of its own on one of two
// skeletons, DownloadStep (client/sync/DownloadStep.h) and UploadStep
// (client/sync/UploadStep.h), and its file also defines its entry point here.
//
// The connection a centre ends with, left with no transaction, serves the next centre of the
// same database file (DownloadCenter.cpp); it closes at the program's orderly end.
//
// A centre belongs to the thread that created it. Each remote call goes through a fresh
// service proxy or remote-service object made on that thread.
class TDownloadCenter {
public:
    // Asks for the platform's time; false when it could not be had.
    using ServerTimeSource = std::function<bool(QDateTime &ServerTime)>;

    // AShowMessage keeps the progress lines (progressLines()) for a progress window.
    TDownloadCenter(win::Handle AHandle, bool AShowMessage);
    // False when the database could not be opened (another program kept it locked beyond the
    // wait): the cycle then does nothing and the next one tries again.
    bool connected() const { return Fcnn->isOpen(); }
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

    // The courseware step (CoursewareStep). Its arguments are the cycle's settings; the step
    // consults none.
    StepResult DownloadDailyCoursewares(bool AutoFlag = true, const QDateTime &BeginTime = {},
        const QDateTime &EndTime = {}, const QString &Subject = {});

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
        NothingToSend, // no pending row of the student
        Accepted, // the platform answered "0": the rows sent are marked sent
        Refused, // any other or an unreadable answer: the rows sent are pending again
        NotDelivered, // no answer (network, service down): the rows sent stay "being sent"
        Failed, // the local database failed: nothing was sent, or the answer not recorded
    };
    // The newest pending result of a downloaded paper with its answers (PaperUploadStep).
    UploadResult UploadPaper();
    // The newest pending courseware result with every pending answer, remedy link, knowledge
    // and ability counter, and the new questions to teachers, their pictures by FTP first
    // (ResultUploadStep).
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
    db::Connection &connection() { return *Fcnn; }

    // Where the server time comes from; by default a fresh remote-service object asked at
    // the SysParams address. Tests put a clock of their own here.
    void setServerTimeSource(ServerTimeSource source) { FServerTime = std::move(source); }

private:
    bool serverTime(QDateTime &t);
    std::shared_ptr<TRemoteCommon> newRemote();

    win::Handle FFormHandle = 0;
    // The one connection of the centre's thread: its local and remote services share it.
    std::shared_ptr<db::Connection> Fcnn;
    std::shared_ptr<CycleCommon> m_local;
    std::shared_ptr<ICommon> FCommon; // m_local
    std::shared_ptr<IRemoteCommon> FRemoteCommon;
    bool FShowMessage = false;
    QStringList FProgressLines;
    QString FTaskLabel;
    QString FSpeedLabel;
    std::unique_ptr<TDownloadMgr> FDownloadMgr;
    ServerTimeSource FServerTime;

    // Download steps of the cycle
    // Each step fetches every file an item needs before it opens that item's write
    // transaction, so a slow server never holds the database's write lock, and a reply is
    // stored whole or not at all: its date window moves only when it was stored. (The
    // courseware and paper steps fetch the next items meanwhile, on the manager's fetch thread.)
public:
    // Papers of the window, handed to the download manager to fetch, compose and store
    // (PaperStep).
    StepResult DownloadPaper();
    // Homework, recommended reading (with attachments) and class notices: an item listed
    // again replaces its row and becomes unopened (HomeworkStep, ReadingStep,
    // ClassNoticeStep on ListStep).
    StepResult DownLoadHomework();
    StepResult DownloadReadingBook();
    StepResult DownloadClassNotice();
    // Teachers' answers of the last 14 days (TeacherReplyStep).
    StepResult DownloadTeacherReply();
};
