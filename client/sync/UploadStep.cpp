#include "client/sync/UploadStep.h"

#include "client/data/Common.h"
#include "client/data/DataInterface.h"
#include "client/data/Global.h"
#include "platform/db/Transaction.h"

#include <QCoreApplication>

#include <pugixml.hpp>

namespace {

const QString kErrorLog = QStringLiteral("error.log");

using UploadResult = TDownloadCenter::UploadResult;

bool markSending(UploadWork &work, const QList<SentRow> &rows)
{
    for (const SentRow &r : rows)
        work.execute(QStringLiteral("update %1 set IsUploaded=-1 where _rowid_=:rid").arg(r.table),
            {{QStringLiteral("rid"), r.rowid}});
    return work.ok();
}

enum class Answer { Accepted, Refused, Unreadable };

// The platform accepts with a document whose root holds the text "0".
Answer readAnswer(const QString &reply, QString &error)
{
    const QByteArray bytes = reply.toUtf8();
    pugi::xml_document doc;
    const pugi::xml_parse_result r
        = doc.load_buffer(bytes.constData(), size_t(bytes.size()), pugi::parse_default, pugi::encoding_utf8);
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
    if (answer == Answer::Unreadable)
        WriteLog(kErrorLog, title, QStringLiteral("未知异常！") + parseError);
    const bool accepted = answer == Answer::Accepted;

    UploadWork work(conn);
    db::Transaction tx(conn);
    work.check(tx.begun());
    for (const SentRow &r : rows)
        work.execute(QStringLiteral("update %1 set IsUploaded=:flag where _rowid_=:rid and IsUploaded=-1").arg(r.table),
            {{QStringLiteral("flag"), accepted ? 1 : 0}, {QStringLiteral("rid"), r.rowid}});
    for (const SentQuestion &q : questions) {
        work.execute(accepted ? QStringLiteral("update Questions set quesStatus=1 where _rowid_=:rid and quesStatus=-1")
                              : QStringLiteral("update Questions set quesStatus=0, IsUploaded=0 "
                                               "where _rowid_=:rid and quesStatus=-1"),
            {{QStringLiteral("rid"), q.rowid}});
    }
    if (work.ok())
        work.check(tx.commit());
    if (!work.ok()) {
        WriteLog(kErrorLog, title,
            (accepted ? QStringLiteral("修改上传成功标记失败！") : QStringLiteral("重置上传标记失败！"))
                + work.error());
        return UploadResult::Failed;
    }
    return accepted ? UploadResult::Accepted : UploadResult::Refused;
}

} // namespace

UploadStep::UploadStep(TDownloadCenter &centre) : m_centre(centre), m_conn(centre.connection()) { }

UploadStep::UploadResult UploadStep::run()
{
    const SynBusyGuard busy(g_SynBusy, STTestResult);
    if (!busy.acquired())
        return UploadResult::AlreadyRunning;

    showOpening();
    UploadWork work(m_conn);
    {
        db::Transaction tx(m_conn);
        work.check(tx.begun());
        collect(work);
        if (work.ok() && !m_sent.isEmpty() && markSending(work, m_sent))
            work.check(tx.commit());
    }
    QCoreApplication::processEvents();
    if (!work.ok()) {
        WriteLog(kErrorLog, m_title, work.error());
        return UploadResult::Failed;
    }
    afterRows();
    WriteLog(QStringLiteral("upload.log"), logTitle(), m_xml);
    if (m_sent.isEmpty() && m_sentQuestions.isEmpty()) {
        nothingToSend();
        return UploadResult::NothingToSend;
    }

    m_centre.ShowInfo(QStringLiteral("正在上传..."), false);
    const std::shared_ptr<ICommon> common = m_centre.common();
    const QString url = common->GetParamValue(QStringLiteral("WebServer")) + common->GetParamValue(urlParam());
    const QString reply = m_centre.NewRemoteCommon()->PostData(url, m_xml);
    WriteLog(QStringLiteral("upload_Response.log"), QStringLiteral("strResponse: "), reply);
    if (reply.isEmpty()) {
        m_centre.ShowInfo(failedLine(), true);
        return UploadResult::NotDelivered;
    }
    m_centre.ShowInfo(sentLine(), true);
    return settle(m_conn, m_sent, m_sentQuestions, reply, m_title);
}
