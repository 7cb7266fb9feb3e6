// The two result uploads of the synchronisation centre.
//
// Each upload reads its rows and marks them "being sent" (-1) in one transaction, posts the
// text with no transaction open, and settles the flags of exactly the rows it sent in one
// more transaction once the platform has answered. A row changed by a saver while its text
// was on the way is pending again (0) and is not marked sent by that answer.
#include "client/sync/DownloadCenter.h"

#include "client/data/Common.h"
#include "client/data/DataInterface.h"
#include "client/remote/FtpUpDown.h"
#include "platform/base/ProgramDir.h"
#include "platform/base/SafePath.h"
#include "platform/db/Recordset.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTime>

#include <pugixml.hpp>

#include <cmath>

namespace {

// Every text is written to this log before it is posted, even when nothing ends up being sent;
// postUpload writes each reply to kResponseLog, and failures go to kErrorLog under the upload's
// title.
const QString kUploadLog = QStringLiteral("upload.log");
const QString kResponseLog = QStringLiteral("upload_Response.log");
const QString kErrorLog = QStringLiteral("error.log");

// Once a text is longer than this, no further section joins it; what is left out waits for
// the next call.
constexpr qsizetype kTextLimit = 16384;
// The limit is counted in QString UTF-16 units, so a character outside the Basic Multilingual
// Plane counts as two, and answerText may keep one unit fewer.
constexpr qsizetype kAnswerChars = 497;

// The folder below "/web/" that the FTP server keeps for the platform's file-download host.
const QString kFileHostFolder = QStringLiteral("files.tavinor.example");

using UploadResult = TDownloadCenter::UploadResult;

// The value goes in unchanged. Free text that can hold markup characters (answers, titles,
// question content) is wrapped with WrapCData by the callers before it comes here.
QString element(const QString &name, const QString &value)
{
    return QLatin1Char('<') + name + QLatin1Char('>') + value + QStringLiteral("</") + name + QLatin1Char('>');
}

// Reads a column of the current record by name as a string; the callers pass the column names as
// literals.
QString text(const db::Recordset &rs, const char *name) { return rs.field(QLatin1String(name)).asString(); }

// Makes an SQL string literal by doubling inner quotes, so "ab'c" becomes "'ab''c'". This is how
// PKId is put straight into the query text.
QString quoted(QString s) { return QLatin1Char('\'') + s.replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\''); }

// The platform reads one date format, whatever the machine's locale.
QString dateText(const db::Field &f) { return f.isNull() ? QString() : syncDateText(f.asDateTime()); }

// A stored duration (a date-time counted from 00:00:00 of day 0) in whole seconds.
QString costSeconds(const db::Field &f)
{
    // A null duration is sent as zero seconds rather than as an empty element.
    if (f.isNull())
        return QStringLiteral("0");
    // A duration stored as text is read as an ISO time of day. For example, "00:02:05.500" gives
    // 125500 ms, which is sent as "125".
    const QVariant v = f.value();
    if (v.typeId() == QMetaType::QString) {
        const QTime t = QTime::fromString(v.toString().trimmed(), Qt::ISODateWithMs);
        if (t.isValid())
            return QString::number(t.msecsSinceStartOfDay() / 1000);
    }
    // Milliseconds first, so a time stored as a day fraction never loses its last second.
    const qint64 ms = std::llround(f.asFloat() * 86400000.0);
    // A negative or zero product is sent as "0".
    return QString::number(ms > 0 ? ms / 1000 : 0);
}

// The student's answer as sent: its first 497 characters, trimmed.
QString answerText(const QString &answer)
{
    // Example: for a 500-unit answer whose units 496 and 497 form a surrogate pair, n is 497.
    // at(496) is a high surrogate, so n drops to 496 and the pair is left out whole.
    qsizetype n = std::min(answer.size(), kAnswerChars);
    if (n < answer.size() && n > 0 && answer.at(n - 1).isHighSurrogate())
        --n; // never half a character
    // Trimming comes after the cut, so the text sent can be shorter than the cap.
    return answer.left(n).trimmed();
}

// "Question\yz_7\20140305\Ask\a.jpg" -> "a.jpg"
QString lastName(QString path)
{
    // Both separators are accepted. With no separator, lastIndexOf gives -1 and the whole string
    // is kept. A trailing separator gives an empty name, which Upload treats as no picture.
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// A row of a table that went into a text.
struct SentRow {
    // The table name is put into update statements with arg(), so it must only ever be one of the
    // literals used in this file.
    QString table;
    // SQLite's _rowid_ of the row; the flag updates match on it alone, apart from the IsUploaded
    // condition.
    qint64 rowid = -1;
};

// A question that went into a text, with its element.
struct SentQuestion {
    qint64 rowid = -1;
    // Kept so that marking can check that the question still has the date it was read with.
    QVariant askDate;
    // Built before marking and appended to the text only once this question has been marked -1.
    QString xml;
};

// Reads and writes of one transaction; the first failure stops the rest and keeps its text.
class Work {
public:
    // The work is ok exactly while no error text is held.
    explicit Work(db::Connection &conn) : m_conn(conn) {}
    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    // An empty driver message is replaced, so a failure always turns ok() false.
    void fail(const QString &e) { m_error = e.isEmpty() ? QStringLiteral("unknown error") : e; }

    // Once the work has failed, opening is skipped. The result is ok(), so callers can test it
    // directly.
    bool open(db::Recordset &rs, const QString &sql, const db::Params &params = {})
    {
        if (ok() && !rs.open(m_conn, sql, params))
            fail(rs.lastError());
        return ok();
    }
    // Once the work has failed, no statement runs and -1 is returned, so the remaining steps of a
    // loop do nothing. Otherwise it returns the count of rows changed.
    int execute(const QString &sql, const db::Params &params)
    {
        if (!ok())
            return -1;
        const int n = m_conn.execute(sql, params);
        if (n < 0)
            fail(m_conn.lastError());
        return n;
    }

private:
    db::Connection &m_conn;
    QString m_error;
};

// Ends in a rollback unless committed. A begin that fails fails the work.
class WriteTransaction {
public:
    // The begin runs in the initializer. If it fails, the work is failed, so every later open or
    // execute on that work is skipped.
    WriteTransaction(db::Connection &conn, Work &work) : m_conn(conn), m_open(conn.beginTransaction())
    {
        if (!m_open)
            work.fail(conn.lastError());
    }
    // Any way out of the scope without a commit undoes the -1 marks made inside it.
    ~WriteTransaction()
    {
        if (m_open)
            m_conn.rollback();
    }
    WriteTransaction(const WriteTransaction &) = delete;
    WriteTransaction &operator=(const WriteTransaction &) = delete;
    bool commit()
    {
        if (!m_open)
            return false;
        // Cleared before committing, so the destructor issues no rollback after a commit attempt,
        // whatever that attempt returned.
        m_open = false;
        return m_conn.commit();
    }

private:
    db::Connection &m_conn;
    bool m_open;
};

// Marks every collected row as being sent (-1). After the first failure, the remaining updates are
// skipped by Work.
bool markSending(Work &work, const QList<SentRow> &rows)
{
    for (const SentRow &r : rows)
        work.execute(QStringLiteral("update %1 set IsUploaded=-1 where _rowid_=:rid").arg(r.table),
                     {{QStringLiteral("rid"), r.rowid}});
    return work.ok();
}

// Unreadable is kept apart only so it can be logged. For the flags it counts as a refusal.
enum class Answer { Accepted, Refused, Unreadable };

// The platform accepts with a document whose root holds the text "0".
Answer readAnswer(const QString &reply, QString &error)
{
    // The reply is parsed as UTF-8. The root's first text must be exactly "0": "<r>0</r>" is
    // accepted, while "<r> 0</r>", "<r>1</r>" and "<r><a>0</a></r>" are refused. An empty reply or
    // one without a root is Unreadable.
    const QByteArray bytes = reply.toUtf8();
    pugi::xml_document doc;
    const pugi::xml_parse_result r =
        doc.load_buffer(bytes.constData(), size_t(bytes.size()), pugi::parse_default, pugi::encoding_utf8);
    if (!r || !doc.document_element()) {
        error = r ? QStringLiteral("no document element") : QString::fromUtf8(r.description());
        return Answer::Unreadable;
    }
    return QString::fromUtf8(doc.document_element().text().get()) == QLatin1String("0") ? Answer::Accepted
                                                                                          : Answer::Refused;
}

// Moves the flags of the rows sent on, all in one transaction: sent when accepted, pending
// again otherwise. A row that a saver set pending again meanwhile stays pending.
UploadResult settle(db::Connection &conn, const QList<SentRow> &rows, const QList<SentQuestion> &questions,
                    const QString &reply, const QString &title)
{
    QString parseError;
    const Answer answer = readAnswer(reply, parseError);
    // An unreadable reply is logged and then treated as not accepted, so its rows go back to
    // pending.
    if (answer == Answer::Unreadable)
        WriteLog(kErrorLog, title, QStringLiteral("未知异常！") + parseError);
    const bool accepted = answer == Answer::Accepted;

    Work work(conn);
    WriteTransaction tx(conn, work);
    // The IsUploaded=-1 condition leaves alone any row that a saver has reset to 0 meanwhile.
    // Accepted rows go from -1 to 1; otherwise they go from -1 to 0.
    for (const SentRow &r : rows)
        work.execute(QStringLiteral("update %1 set IsUploaded=:flag where _rowid_=:rid and IsUploaded=-1").arg(r.table),
                     {{QStringLiteral("flag"), accepted ? 1 : 0}, {QStringLiteral("rid"), r.rowid}});
    // Accepted questions go from -1 to 1. Refused ones go back to 0 and have IsUploaded cleared as
    // well. A question no longer at -1 is not touched.
    for (const SentQuestion &q : questions) {
        work.execute(accepted ? QStringLiteral("update Questions set quesStatus=1 where _rowid_=:rid and quesStatus=-1")
                              : QStringLiteral("update Questions set quesStatus=0, IsUploaded=0 "
                                               "where _rowid_=:rid and quesStatus=-1"),
                     {{QStringLiteral("rid"), q.rowid}});
    }
    // A commit failure becomes the work's error. If an update failed, nothing is committed and the
    // guard's destructor rolls back.
    if (work.ok() && !tx.commit())
        work.fail(conn.lastError());
    // After a rollback the rows keep -1. Both "IsUploaded<>1" and "quesStatus<1" still select
    // them, so a later call sends them again.
    if (!work.ok()) {
        WriteLog(kErrorLog, title,
                 (accepted ? QStringLiteral("修改上传成功标记失败！") : QStringLiteral("重置上传标记失败！")) + work.error());
        return UploadResult::Failed;
    }
    return accepted ? UploadResult::Accepted : UploadResult::Refused;
}

} // namespace

// The address is the WebServer parameter followed by the value of urlParam, joined without a
// separator. Callers take an empty reply to mean the text never arrived.
QString TDownloadCenter::postUpload(const QString &urlParam, const QString &xml)
{
    ShowInfo(QStringLiteral("正在上传..."), false);
    const QString url = FCommon->GetParamValue(QStringLiteral("WebServer")) + FCommon->GetParamValue(urlParam);
    const QString reply = NewRemoteCommon()->PostData(url, xml);
    WriteLog(kResponseLog, QStringLiteral("strResponse: "), reply);
    return reply;
}

// Both uploads take the same busy guard key. While it is held, another call returns AlreadyRunning
// without touching any rows.
TDownloadCenter::UploadResult TDownloadCenter::UploadPaper()
{
    const SynBusyGuard busy(g_SynBusy, STTestResult);
    if (!busy.acquired())
        return UploadResult::AlreadyRunning;

    ShowInfo(QStringLiteral("第一步：准备上传信息（试卷）"), false);
    ShowInfo(QStringLiteral("准备信息：测试结果  "), false);
    // identity is what goes into UserId elements; g_CurUserId is the value the rows are filtered
    // by.
    const QString identity = g_UserInfo.get().g_UserId;
    const db::Params user{{QStringLiteral("userid"), g_CurUserId.get()}};
    const QString title = QStringLiteral("UploadPaper: ");

    QString xml = QStringLiteral("<UploadEP>");
    QList<SentRow> sent;
    // Declared outside the transaction's scope so its error outlives the rollback in the guard's
    // destructor.
    Work work(Fcnn);
    {
        WriteTransaction tx(Fcnn, work);
        db::Recordset result;
        // Only the newest unsent paper result of this user is taken, so each call sends at most
        // one paper.
        work.open(result, QStringLiteral("select * from TestResult where IsUploaded<>1 and UserID=:userid and TestType=1 "
                                         "order by TestTime DESC LIMIT 1"),
                  user);
        if (work.ok() && !result.isEmpty()) {
            result.first();
            xml += element(QStringLiteral("UserId"), identity) + element(QStringLiteral("Ep_Code"), text(result, "FileId"))
                + element(QStringLiteral("CostTime"), costSeconds(result.field(QStringLiteral("CostTime"))));
            sent << SentRow{QStringLiteral("TestResult"), result.rowId()};
            // The result's PKId, quoted for the two queries that build it into their text.
            const QString pkid = quoted(text(result, "PKId"));

            QVector<StruEQ> questionMap;
            db::Recordset map;
            // Maps each question serial of the paper to its code, joining on the paper code held
            // in FileId.
            work.open(map, QStringLiteral("select Epeq_Serial, EQ_Code from PaperQuestion inner join TestResult on "
                                          "PaperQuestion.EP_Code=val(TestResult.FileId) where TestResult.Pkid=")
                               + pkid);
            for (map.first(); work.ok() && !map.eof(); map.next())
                questionMap << StruEQ{map.field(QStringLiteral("Epeq_Serial")).asInteger(),
                                      map.field(QStringLiteral("EQ_Code")).asInteger()};

            // Only the header has been added at this point, so the limit rarely stops the answer
            // list.
            if (work.ok() && xml.size() <= kTextLimit) {
                xml += QStringLiteral("<QesList>");
                db::Recordset answers;
                work.open(answers,
                          QStringLiteral("select * from TestDetail where TestResultID=") + pkid
                              + QStringLiteral(" and IsUploaded<>1 and UserID=:userid and (QestionType<>'8')"),
                          user);
                // Without the paper's question map nothing is sent, so nothing is marked.
                for (answers.first(); work.ok() && !questionMap.isEmpty() && !answers.eof(); answers.next()) {
                    // The standard answer is sent only when Zkg is "1"; otherwise the element is
                    // empty.
                    const QString standard = text(answers, "Zkg") == QLatin1String("1")
                        ? WrapCData(text(answers, "TestAnswer"))
                        : QString();
                    // The answer's question id is turned into the paper's question code through
                    // the map.
                    xml += QStringLiteral("<QesInfo>")
                        + element(QStringLiteral("Code"),
                                  QString::number(FindEQCode(questionMap, answers.field(QStringLiteral("QestionID")).asInteger())))
                        + element(QStringLiteral("Point"), text(answers, "Point"))
                        + element(QStringLiteral("Subitem"), QStringLiteral("0"))
                        + element(QStringLiteral("TestAnswer"), WrapCData(answerText(text(answers, "UserAnswer"))))
                        + element(QStringLiteral("StandardAnswer"), standard) + QStringLiteral("</QesInfo>");
                    sent << SentRow{QStringLiteral("TestDetail"), answers.rowId()};
                }
                xml += QStringLiteral("</QesList>");
            }
        }
        // The closing tag is added even when no result was found, giving "<UploadEP></UploadEP>"
        // with nothing in sent.
        xml += QStringLiteral("</UploadEP>");
        // Rows are marked and committed only when something was read. With nothing read, the
        // transaction is rolled back unused.
        if (work.ok() && !sent.isEmpty() && markSending(work, sent) && !tx.commit())
            work.fail(Fcnn.lastError());
    }
    // Runs only after the transaction has closed, so the interface is updated before the post
    // without holding it open.
    QCoreApplication::processEvents();
    // On failure the whole transaction has been rolled back, so no row is left at -1 by this call.
    if (!work.ok()) {
        WriteLog(kErrorLog, title, work.error());
        return UploadResult::Failed;
    }
    WriteLog(kUploadLog, QStringLiteral("上传试卷数据: "), xml);
    if (sent.isEmpty())
        return UploadResult::NothingToSend;

    const QString reply = postUpload(QStringLiteral("UrlUploadPaper"), xml);
    if (reply.isEmpty()) {
        ShowInfo(QStringLiteral("上传试卷信息失败!"), true);
        // The rows stay at -1 and are picked up again by the next call.
        return UploadResult::NotDelivered;
    }
    ShowInfo(QStringLiteral("上传试卷信息成功!"), true);
    return settle(Fcnn, sent, {}, reply, title);
}

TDownloadCenter::UploadResult TDownloadCenter::Upload()
{
    const SynBusyGuard busy(g_SynBusy, STTestResult);
    if (!busy.acquired())
        return UploadResult::AlreadyRunning;

    ShowInfo(QStringLiteral("第一步：准备上传信息"), false);
    ShowInfo(QStringLiteral("准备信息：测试结果，知识点，能力，学生提问  "), false);
    const QString identity = g_UserInfo.get().g_UserId;
    const QString userId = g_CurUserId.get();
    const db::Params user{{QStringLiteral("userid"), userId}};
    const QString title = QStringLiteral("Upload: ");
    // Each item repeats the user's element, so it is built once.
    const QString userElement = element(QStringLiteral("UserId"), identity);

    QString xml = QStringLiteral("<Upload><TestResult>");
    // Becomes false once a section's end pushes the text past kTextLimit. Example: at 17000
    // characters after TestDetail, the track, knowledge, ability and question sections are
    // skipped, and their rows are neither read nor marked.
    bool more = true;
    // A section's end: past the limit no further section is added.
    const auto endSection = [&](const QString &tag) {
        xml += tag;
        if (xml.size() > kTextLimit)
            more = false;
    };
    QList<SentRow> sent;
    db::Recordset questions;
    Work work(Fcnn);
    {
        WriteTransaction tx(Fcnn, work);

        db::Recordset result;
        work.open(result, QStringLiteral("select * from TestResult where IsUploaded<>1 and UserID=:userid and TestType=0 "
                                         "order by TestTime DESC LIMIT 1"),
                  user);
        // found keeps the detail and track sections out when there is no unsent result.
        const bool found = work.ok() && !result.isEmpty();
        QString testId;
        // Stays -1 when no result is found, so the track section is skipped.
        int column = -1;
        // LIMIT 1 allows one row at most; its PKId and ColumnType decide the track section.
        for (result.first(); found && !result.eof(); result.next()) {
            xml += QStringLiteral("<Test>") + userElement + element(QStringLiteral("Grade"), text(result, "Grade"))
                + element(QStringLiteral("FileId"), text(result, "FileName"))
                + element(QStringLiteral("Subject"), text(result, "Subject"))
                + element(QStringLiteral("ColumnType"), text(result, "ColumnType"))
                + element(QStringLiteral("Version"), text(result, "Version"))
                + element(QStringLiteral("Title"), WrapCData(text(result, "Title")))
                + element(QStringLiteral("FileName"), text(result, "FileName"))
                + element(QStringLiteral("TestTime"), dateText(result.field(QStringLiteral("TestTime"))))
                + element(QStringLiteral("CostTime"), costSeconds(result.field(QStringLiteral("CostTime"))))
                + element(QStringLiteral("Point"), text(result, "Point"))
                + element(QStringLiteral("Score"), text(result, "Scores")) + QStringLiteral("<TestID >")
                + text(result, "PKId") + QStringLiteral("</TestID></Test>");
            sent << SentRow{QStringLiteral("TestResult"), result.rowId()};
            testId = text(result, "PKId");
            column = result.field(QStringLiteral("ColumnType")).asInteger();
        }
        endSection(QStringLiteral("</TestResult>"));

        if (found && more) {
            xml += QStringLiteral("<TestDetail>");
            db::Recordset details;
            // Takes every unsent detail row of the user, not only those of this result. The limit
            // is checked only at the section's end, so one section can run well past it.
            work.open(details,
                      QStringLiteral("select * from TestDetail where IsUploaded<>1 and UserID=:userid and (QestionType<>'8')"),
                      user);
            for (details.first(); work.ok() && !details.eof(); details.next()) {
                xml += QStringLiteral("<Item>") + userElement;
                for (const char *name : {"TestResultID", "QestionID", "ParentQestionID", "Ability", "Difficulty",
                                         "Important", "Point", "Score", "QestionType", "Zkg"})
                    xml += element(QLatin1String(name), text(details, name));
                xml += element(QStringLiteral("UserAnswer"), WrapCData(answerText(text(details, "UserAnswer"))));
                // As in UploadPaper, the test's answer goes out only when Zkg is "1".
                if (text(details, "Zkg") == QLatin1String("1"))
                    xml += element(QStringLiteral("TestAnswer"), WrapCData(text(details, "TestAnswer")));
                xml += QStringLiteral("</Item>");
                sent << SentRow{QStringLiteral("TestDetail"), details.rowId()};
            }
            endSection(QStringLiteral("</TestDetail>"));
        }

        // The track rows are sent only for a result whose ColumnType is 7, matched on that
        // result's PKId.
        if (found && column == 7 && more) {
            xml += QStringLiteral("<TestTrack>");
            db::Recordset track;
            work.open(track,
                      QStringLiteral("select * from TestTrack where IsUploaded<>1 and UserID=:userid and TestID2=:tid"),
                      {user.first(), {QStringLiteral("tid"), testId}});
            for (track.first(); work.ok() && !track.eof(); track.next()) {
                xml += QStringLiteral("<Item>") + userElement + element(QStringLiteral("TestID"), text(track, "TestID"))
                    + element(QStringLiteral("TestID2"), text(track, "TestID2")) + QStringLiteral("</Item>");
                sent << SentRow{QStringLiteral("TestTrack"), track.rowId()};
            }
            endSection(QStringLiteral("</TestTrack>"));
        }

        // Knowledge and ability rows go out whether or not a test result was found.
        if (more) {
            xml += QStringLiteral("<Knowledge>");
            db::Recordset knowledge;
            work.open(knowledge, QStringLiteral("select * from KnowledgeToUpload where IsUploaded<>1 and UserID=:userid"),
                      user);
            for (knowledge.first(); work.ok() && !knowledge.eof(); knowledge.next()) {
                xml += QStringLiteral("<Item>") + userElement
                    + element(QStringLiteral("KnowledgeId"), text(knowledge, "KnowledgeId"))
                    + element(QStringLiteral("Subject"), text(knowledge, "Subject"))
                    + element(QStringLiteral("Title"), WrapCData(text(knowledge, "Title")))
                    + element(QStringLiteral("TestCount"), text(knowledge, "TestCount"))
                    + element(QStringLiteral("CorrectCount"), text(knowledge, "CorrectCount"))
                    + element(QStringLiteral("ErrorCount"), text(knowledge, "ErrorCount")) + QStringLiteral("</Item>");
                sent << SentRow{QStringLiteral("KnowledgeToUpload"), knowledge.rowId()};
            }
            endSection(QStringLiteral("</Knowledge>"));
        }

        if (more) {
            xml += QStringLiteral("<Ability>");
            db::Recordset ability;
            work.open(ability, QStringLiteral("select * from AbilityToUpload where IsUploaded<>1 and UserID=:userid"), user);
            for (ability.first(); work.ok() && !ability.eof(); ability.next()) {
                xml += QStringLiteral("<Item>") + userElement + element(QStringLiteral("Subject"), text(ability, "Subject"))
                    + element(QStringLiteral("AbilityIndex"), text(ability, "AbilityIndex"))
                    + element(QStringLiteral("AbilityName"), text(ability, "AbilityName"))
                    + element(QStringLiteral("TestCount"), text(ability, "TestCount"))
                    + element(QStringLiteral("CorrectCount"), text(ability, "CorrectCount")) + QStringLiteral("</Item>");
                sent << SentRow{QStringLiteral("AbilityToUpload"), ability.rowId()};
            }
            endSection(QStringLiteral("</Ability>"));
        }

        // Questions are read in this transaction but marked only in a later one, after their
        // pictures have been put on the server.
        if (more)
            work.open(questions, QStringLiteral("select * from Questions where quesStatus<1 and UserID=:userid"), user);
        // With nothing in sent, nothing is committed, and the transaction ends in the guard's
        // rollback.
        if (work.ok() && !sent.isEmpty() && markSending(work, sent) && !tx.commit())
            work.fail(Fcnn.lastError());
    }
    QCoreApplication::processEvents();
    if (!work.ok()) {
        WriteLog(kErrorLog, title, work.error());
        return UploadResult::Failed;
    }

    QList<SentQuestion> sentQuestions;
    if (more) {
        xml += QStringLiteral("<Questions>");
        // The pictures go first, with no transaction open; a question whose picture did not
        // arrive is left for a later call.
        QList<SentQuestion> ready;
        // The records read in the closed transaction are walked here. The FTP connection is made
        // only when there is a question to send.
        if (!questions.isEmpty()) {
            std::unique_ptr<TFtpUpDown> ftp = TFtpUpDown::forFixedServer(kFtpQuestionUser, kFtpQuestionPassword);
            // Each user's pictures go to a folder named after the user's platform identity.
            const QString ftpDir = QStringLiteral("/web/") + kFileHostFolder + QStringLiteral("/question/") + identity;
            for (questions.first(); !questions.eof(); questions.next()) {
                const QString attach = text(questions, "AskAttach");
                const QString name = lastName(attach);
                // Only files of the program's own folder are ever put on the server.
                const QString local = base::isSafeRelativeName(attach) ? base::programPath(attach) : QString();
                // A failed put leaves the question pending. A question with no name, an attachment
                // outside the program folder or a file that does not exist is still sent, with
                // only its name.
                if (!local.isEmpty() && !name.isEmpty() && QFileInfo(local).isFile()
                    && !ftp->FtpPutFile(ftpDir, local, name))
                    continue;
                ready << SentQuestion{questions.rowId(), questions.field(QStringLiteral("AskDate")).value(),
                                      QStringLiteral("<Question>") + userElement
                                          + element(QStringLiteral("Subject"), text(questions, "Subject1"))
                                          + element(QStringLiteral("Content"), WrapCData(text(questions, "Ask")))
                                          + element(QStringLiteral("QuestionType"), text(questions, "QuestionType"))
                                          + element(QStringLiteral("AskDate"),
                                                    dateText(questions.field(QStringLiteral("AskDate"))))
                                          + element(QStringLiteral("AskAttach"), name) + QStringLiteral("</Question>")};
                // Keeps the interface responsive between uploads of pictures.
                QCoreApplication::processEvents();
            }
        }
        if (!ready.isEmpty()) {
            // A question deleted while its picture travelled is not sent.
            Work marks(Fcnn);
            QList<SentQuestion> marked;
            {
                WriteTransaction tx(Fcnn, marks);
                for (const SentQuestion &q : ready) {
                    // Marks a question only if it still has the same row, user and AskDate and is
                    // not already sent; IS also matches a null date. A question changed or deleted
                    // meanwhile changes no row, so it is left out.
                    if (marks.execute(QStringLiteral("update Questions set quesStatus=-1 where _rowid_=:rid and "
                                                     "UserID=:userid and AskDate IS :askdate and quesStatus<1"),
                                      {{QStringLiteral("rid"), q.rowid},
                                       user.first(),
                                       {QStringLiteral("askdate"), q.askDate}})
                        == 1)
                        marked << q;
                }
                // Committed only when at least one question was marked; otherwise the destructor
                // rolls back.
                if (marks.ok() && !marked.isEmpty() && !tx.commit())
                    marks.fail(Fcnn.lastError());
            }
            // If marking failed, no question goes out, but the rows of the first transaction are
            // still sent.
            if (marks.ok())
                sentQuestions = marked;
            else
                WriteLog(kErrorLog, title, marks.error());
        }
        // Only questions marked -1 are added, so the reply settles exactly what the text holds.
        for (const SentQuestion &q : sentQuestions)
            xml += q.xml;
        xml += QStringLiteral("</Questions>");
    }
    xml += QStringLiteral("</Upload>");
    WriteLog(kUploadLog, QStringLiteral("上传数据: "), xml);

    // A call that marked neither rows nor questions posts nothing. Its text has still been logged
    // above.
    if (sent.isEmpty() && sentQuestions.isEmpty()) {
        ShowInfo(QStringLiteral("没有要上传的信息!"), true);
        return UploadResult::NothingToSend;
    }

    const QString reply = postUpload(QStringLiteral("UrlUpload"), xml);
    if (reply.isEmpty()) {
        ShowInfo(QStringLiteral("上传信息失败!"), true);
        return UploadResult::NotDelivered;
    }
    ShowInfo(QStringLiteral("上传信息成功!"), true);
    // The rows and the questions are settled together in one transaction by the same reply.
    return settle(Fcnn, sent, sentQuestions, reply, title);
}
