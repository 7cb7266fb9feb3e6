/*
 * Builds one Upload XML with the newest pending test result, its details and track, the pending
 * knowledge and ability records, and the questions. Each row sent is recorded in m_sent.
 * showOpening sets the user fields that collect and afterRows read, so it must run first. Each
 * section is closed and then checked against upload::kTextLimit; once the text is over it, m_more
 * turns false and no later section is built. Question pictures go to FTP before any question is
 * marked, and only the questions marked in one transaction are written.
 */
#include "client/sync/ResultUploadStep.h"

#include "client/data/Common.h"
#include "client/data/Global.h"
#include "client/remote/FtpUpDown.h"
#include "client/sync/DownloadMgr.h"
#include "platform/base/PathText.h"
#include "platform/base/ProgramDir.h"
#include "platform/base/SafePath.h"
#include "platform/db/Transaction.h"

#include <QCoreApplication>
#include <QFileInfo>

using upload::cdataElement;
using upload::element;
using upload::text;

namespace {

// The folder below "/web/" that the FTP server keeps for the platform's file-download host.
const QString kFileHostFolder = QStringLiteral("files.tavinor.example");

// The platform reads one date format, whatever the machine's locale.
QString dateText(const db::Field &f)
{
    // A null field gives an empty element rather than a date.
    return f.isNull() ? QString() : syncDateText(f.asDateTime());
}

} // namespace

TDownloadCenter::UploadResult TDownloadCenter::Upload()
{
    return ResultUploadStep(*this).run();
}

ResultUploadStep::ResultUploadStep(TDownloadCenter &centre) : UploadStep(centre)
{
    m_title = QStringLiteral("Upload: ");
}

void ResultUploadStep::showOpening()
{
    m_centre.ShowInfo(QStringLiteral("第一步：准备上传信息"), false);
    m_centre.ShowInfo(QStringLiteral("准备信息：测试结果，知识点，能力，学生提问  "), false);
    // These are set here because collect and afterRows use them. m_user binds :userid in every
    // query.
    m_identity = g_UserInfo.get().g_UserId;
    m_user = {{QStringLiteral("userid"), g_CurUserId.get()}};
    m_userElement = element(QStringLiteral("UserId"), m_identity);
}

void ResultUploadStep::endSection(const QString &tag)
{
    // The size is checked after the closing tag, so the section that crosses the limit still goes
    // out whole; only the sections after it are dropped.
    m_xml += tag;
    if (m_xml.size() > upload::kTextLimit)
        m_more = false;
}

void ResultUploadStep::collect(UploadWork &work)
{
    m_xml = QStringLiteral("<Upload><TestResult>");
    db::Recordset result;
    // LIMIT 1 means at most one Test element per call: the newest result of TestType 0 not yet
    // uploaded.
    work.open(result,
        QStringLiteral("select * from TestResult where IsUploaded<>1 and UserID=:userid and TestType=0 "
                       "order by TestTime DESC LIMIT 1"),
        m_user);
    // Without a result, neither the detail nor the track section is built, though the TestResult
    // element is still closed.
    const bool found = work.ok() && !result.isEmpty();
    QString testId;
    int column = -1;
    for (result.first(); found && !result.eof(); result.next()) {
        m_xml += QStringLiteral("<Test>") + m_userElement + element(QStringLiteral("Grade"), text(result, "Grade"))
            + element(QStringLiteral("FileId"), text(result, "FileName"))
            + element(QStringLiteral("Subject"), text(result, "Subject"))
            + element(QStringLiteral("ColumnType"), text(result, "ColumnType"))
            + element(QStringLiteral("Version"), text(result, "Version"))
            + cdataElement(QStringLiteral("Title"), text(result, "Title"))
            + element(QStringLiteral("FileName"), text(result, "FileName"))
            + element(QStringLiteral("TestTime"), dateText(result.field(QStringLiteral("TestTime"))))
            + element(QStringLiteral("CostTime"), upload::costSeconds(result.field(QStringLiteral("CostTime"))))
            + element(QStringLiteral("Point"), text(result, "Point"))
            + element(QStringLiteral("Score"), text(result, "Scores")) + QStringLiteral("<TestID >")
            + upload::content(text(result, "PKId")) + QStringLiteral("</TestID></Test>");
        // m_sent keeps the table and rowid of every row that went into the XML.
        m_sent << SentRow {QStringLiteral("TestResult"), result.rowId()};
        // testId and column are kept for the track section, which only a result of column type 7
        // gets.
        testId = text(result, "PKId");
        column = result.field(QStringLiteral("ColumnType")).asInteger();
    }
    endSection(QStringLiteral("</TestResult>"));

    if (found && m_more) {
        m_xml += QStringLiteral("<TestDetail>");
        db::Recordset details;
        // The details are not restricted to this test: every pending detail of the user goes out,
        // except those of QestionType '8'.
        work.open(details,
            QStringLiteral("select * from TestDetail where IsUploaded<>1 and UserID=:userid and (QestionType<>'8')"),
            m_user);
        // A failed open leaves work not ok, so the loop adds nothing and the section stays empty.
        for (details.first(); work.ok() && !details.eof(); details.next()) {
            m_xml += QStringLiteral("<Item>") + m_userElement;
            for (const char *name : {"TestResultID", "QestionID", "ParentQestionID", "Ability", "Difficulty",
                     "Important", "Point", "Score", "QestionType", "Zkg"})
                m_xml += element(QLatin1String(name), text(details, name));
            m_xml += cdataElement(QStringLiteral("UserAnswer"), upload::answerText(text(details, "UserAnswer")));
            // The correct answer is added only when Zkg is exactly "1".
            if (text(details, "Zkg") == QLatin1String("1"))
                m_xml += cdataElement(QStringLiteral("TestAnswer"), text(details, "TestAnswer"));
            m_xml += QStringLiteral("</Item>");
            m_sent << SentRow {QStringLiteral("TestDetail"), details.rowId()};
        }
        endSection(QStringLiteral("</TestDetail>"));
    }

    if (found && column == 7 && m_more) {
        m_xml += QStringLiteral("<TestTrack>");
        db::Recordset track;
        // The track rows are matched by TestID2 against the result's PKId.
        work.open(track,
            QStringLiteral("select * from TestTrack where IsUploaded<>1 and UserID=:userid and TestID2=:tid"),
            {m_user.first(), {QStringLiteral("tid"), testId}});
        for (track.first(); work.ok() && !track.eof(); track.next()) {
            m_xml += QStringLiteral("<Item>") + m_userElement + element(QStringLiteral("TestID"), text(track, "TestID"))
                + element(QStringLiteral("TestID2"), text(track, "TestID2")) + QStringLiteral("</Item>");
            m_sent << SentRow {QStringLiteral("TestTrack"), track.rowId()};
        }
        endSection(QStringLiteral("</TestTrack>"));
    }

    // Knowledge and ability are sent even when there is no pending test result, as long as the
    // limit has not been reached.
    if (m_more) {
        m_xml += QStringLiteral("<Knowledge>");
        db::Recordset knowledge;
        work.open(knowledge, QStringLiteral("select * from KnowledgeToUpload where IsUploaded<>1 and UserID=:userid"),
            m_user);
        for (knowledge.first(); work.ok() && !knowledge.eof(); knowledge.next()) {
            m_xml += QStringLiteral("<Item>") + m_userElement
                + element(QStringLiteral("KnowledgeId"), text(knowledge, "KnowledgeId"))
                + element(QStringLiteral("Subject"), text(knowledge, "Subject"))
                + cdataElement(QStringLiteral("Title"), text(knowledge, "Title"))
                + element(QStringLiteral("TestCount"), text(knowledge, "TestCount"))
                + element(QStringLiteral("CorrectCount"), text(knowledge, "CorrectCount"))
                + element(QStringLiteral("ErrorCount"), text(knowledge, "ErrorCount")) + QStringLiteral("</Item>");
            m_sent << SentRow {QStringLiteral("KnowledgeToUpload"), knowledge.rowId()};
        }
        endSection(QStringLiteral("</Knowledge>"));
    }

    if (m_more) {
        m_xml += QStringLiteral("<Ability>");
        db::Recordset ability;
        work.open(
            ability, QStringLiteral("select * from AbilityToUpload where IsUploaded<>1 and UserID=:userid"), m_user);
        for (ability.first(); work.ok() && !ability.eof(); ability.next()) {
            m_xml += QStringLiteral("<Item>") + m_userElement
                + element(QStringLiteral("Subject"), text(ability, "Subject"))
                + element(QStringLiteral("AbilityIndex"), text(ability, "AbilityIndex"))
                + element(QStringLiteral("AbilityName"), text(ability, "AbilityName"))
                + element(QStringLiteral("TestCount"), text(ability, "TestCount"))
                + element(QStringLiteral("CorrectCount"), text(ability, "CorrectCount")) + QStringLiteral("</Item>");
            m_sent << SentRow {QStringLiteral("AbilityToUpload"), ability.rowId()};
        }
        endSection(QStringLiteral("</Ability>"));
    }

    if (m_more)
        work.open(m_questions, QStringLiteral("select * from Questions where quesStatus<1 and UserID=:userid"), m_user);
}

void ResultUploadStep::afterRows()
{
    if (m_more) {
        m_xml += QStringLiteral("<Questions>");
        // The pictures go first, with no transaction open; a question whose picture did not
        // arrive is left for a later call.
        QList<SentQuestion> ready;
        if (!m_questions.isEmpty()) {
            // The FTP session is created only when at least one question is pending.
            std::unique_ptr<TFtpUpDown> ftp = TFtpUpDown::forFixedServer(kFtpQuestionUser, kFtpQuestionPassword);
            const QString ftpDir
                = QStringLiteral("/web/") + kFileHostFolder + QStringLiteral("/question/") + m_identity;
            for (m_questions.first(); !m_questions.eof(); m_questions.next()) {
                const QString attach = text(m_questions, "AskAttach");
                const QString name = base::lastPathElement(attach);
                // Only files of the program's own folder are ever put on the server.
                const QString local = base::isSafeRelativeName(attach) ? base::programPath(attach) : QString();
                // A question whose picture path is refused, is empty or does not name a file is
                // still sent without an upload; only a failed put holds it back.
                if (!local.isEmpty() && !name.isEmpty() && QFileInfo(local).isFile()
                    && !ftp->FtpPutFile(ftpDir, local, name))
                    continue;
                // AskDate is kept so that the mark below matches only a row whose date has not
                // changed since it was read.
                ready << SentQuestion {m_questions.rowId(), m_questions.field(QStringLiteral("AskDate")).value(),
                    QStringLiteral("<Question>") + m_userElement
                        + element(QStringLiteral("Subject"), text(m_questions, "Subject1"))
                        + cdataElement(QStringLiteral("Content"), text(m_questions, "Ask"))
                        + element(QStringLiteral("QuestionType"), text(m_questions, "QuestionType"))
                        + element(QStringLiteral("AskDate"), dateText(m_questions.field(QStringLiteral("AskDate"))))
                        + element(QStringLiteral("AskAttach"), name) + QStringLiteral("</Question>")};
                // Pending events are processed between pictures, since each put can take a while.
                QCoreApplication::processEvents();
            }
        }
        if (!ready.isEmpty()) {
            // A question deleted while its picture travelled is not sent.
            UploadWork marks(m_conn);
            QList<SentQuestion> marked;
            {
                db::Transaction tx(m_conn);
                marks.check(tx.begun());
                for (const SentQuestion &q : ready) {
                    // The status -1 takes the row out of quesStatus<1. SQLite's IS also matches a
                    // null AskDate, and only an update of exactly one row counts as marked.
                    if (marks.execute(QStringLiteral("update Questions set quesStatus=-1 where _rowid_=:rid and "
                                                     "UserID=:userid and AskDate IS :askdate and quesStatus<1"),
                            {{QStringLiteral("rid"), q.rowid}, m_user.first(), {QStringLiteral("askdate"), q.askDate}})
                        == 1)
                        marked << q;
                }
                // The commit happens only when at least one question was marked and no statement
                // failed.
                if (marks.ok() && !marked.isEmpty())
                    marks.check(tx.commit());
            }
            // On failure the error is logged and m_sentQuestions is not replaced.
            if (marks.ok())
                m_sentQuestions = marked;
            else
                WriteLog(QStringLiteral("error.log"), m_title, marks.error());
        }
        // Only the marked questions reach the XML, so a question changed during the upload waits
        // for a later call.
        for (const SentQuestion &q : m_sentQuestions)
            m_xml += q.xml;
        m_xml += QStringLiteral("</Questions>");
    }
    // The root element is closed even after the limit stopped the sections.
    m_xml += QStringLiteral("</Upload>");
}

void ResultUploadStep::nothingToSend()
{
    // Shown when the step has nothing to upload.
    m_centre.ShowInfo(QStringLiteral("没有要上传的信息!"), true);
}
