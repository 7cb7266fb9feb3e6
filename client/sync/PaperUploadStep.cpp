#include "client/sync/PaperUploadStep.h"

#include "client/data/Global.h"
#include "platform/db/SqlText.h"

using upload::element;
using upload::text;

TDownloadCenter::UploadResult TDownloadCenter::UploadPaper()
{
    return PaperUploadStep(*this).run();
}

PaperUploadStep::PaperUploadStep(TDownloadCenter &centre) : UploadStep(centre)
{
    m_title = QStringLiteral("UploadPaper: ");
}

void PaperUploadStep::showOpening()
{
    m_centre.ShowInfo(QStringLiteral("第一步：准备上传信息（试卷）"), false);
    m_centre.ShowInfo(QStringLiteral("准备信息：测试结果  "), false);
}

void PaperUploadStep::collect(UploadWork &work)
{
    const QString identity = g_UserInfo.get().g_UserId;
    const db::Params user {{QStringLiteral("userid"), g_CurUserId.get()}};
    m_xml = QStringLiteral("<UploadEP>");
    db::Recordset result;
    work.open(result,
        QStringLiteral("select * from TestResult where IsUploaded<>1 and UserID=:userid and TestType=1 "
                       "order by TestTime DESC LIMIT 1"),
        user);
    if (work.ok() && !result.isEmpty()) {
        result.first();
        m_xml += element(QStringLiteral("UserId"), identity)
            + element(QStringLiteral("Ep_Code"), text(result, "FileId"))
            + element(QStringLiteral("CostTime"), upload::costSeconds(result.field(QStringLiteral("CostTime"))));
        m_sent << SentRow {QStringLiteral("TestResult"), result.rowId()};
        const QString pkid = db::sqlQuoted(text(result, "PKId"));

        QVector<StruEQ> questionMap;
        db::Recordset map;
        work.open(map,
            QStringLiteral("select Epeq_Serial, EQ_Code from PaperQuestion inner join TestResult on "
                           "PaperQuestion.EP_Code=val(TestResult.FileId) where TestResult.Pkid=")
                + pkid);
        for (map.first(); work.ok() && !map.eof(); map.next())
            questionMap << StruEQ {
                map.field(QStringLiteral("Epeq_Serial")).asInteger(), map.field(QStringLiteral("EQ_Code")).asInteger()};

        if (work.ok() && m_xml.size() <= upload::kTextLimit) {
            m_xml += QStringLiteral("<QesList>");
            db::Recordset answers;
            work.open(answers,
                QStringLiteral("select * from TestDetail where TestResultID=") + pkid
                    + QStringLiteral(" and IsUploaded<>1 and UserID=:userid and (QestionType<>'8')"),
                user);
            // Without the paper's question map nothing is sent, so nothing is marked.
            for (answers.first(); work.ok() && !questionMap.isEmpty() && !answers.eof(); answers.next()) {
                const QString standard = text(answers, "Zkg") == QLatin1String("1")
                    ? TDownloadCenter::WrapCData(text(answers, "TestAnswer"))
                    : QString();
                m_xml += QStringLiteral("<QesInfo>")
                    + element(QStringLiteral("Code"),
                        QString::number(TDownloadCenter::FindEQCode(
                            questionMap, answers.field(QStringLiteral("QestionID")).asInteger())))
                    + element(QStringLiteral("Point"), text(answers, "Point"))
                    + element(QStringLiteral("Subitem"), QStringLiteral("0"))
                    + element(QStringLiteral("TestAnswer"),
                        TDownloadCenter::WrapCData(upload::answerText(text(answers, "UserAnswer"))))
                    + element(QStringLiteral("StandardAnswer"), standard) + QStringLiteral("</QesInfo>");
                m_sent << SentRow {QStringLiteral("TestDetail"), answers.rowId()};
            }
            m_xml += QStringLiteral("</QesList>");
        }
    }
    m_xml += QStringLiteral("</UploadEP>");
}
