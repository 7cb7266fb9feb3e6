/*
 * Builds the "UploadEP" document for one paper result: the student's newest unsent result of
 * TestType 1, then its unsent answers other than QestionType 8 as QesInfo entries. Each row placed
 * in the document is added to sent together with its table name. A second query maps the paper's
 * question serials to EQ codes, and each answer's Code is looked up there. Every step checks
 * work.ok(), so after a database failure the later reads are skipped while the document is still
 * closed.
 */
#include "client/papermodel/PaperUpload.h"

#include "platform/db/SqlText.h"

#include <QVector>

using upload::element;
using upload::text;

void composePaperUpload(
    UploadWork &work, const QString &identity, const QString &userId, QString &xml, QList<SentRow> &sent)
{
    // Bound as a parameter wherever the user id appears, whereas the result key is quoted into the
    // query text.
    const db::Params user {{QStringLiteral("userid"), userId}};
    xml = QStringLiteral("<UploadEP>");
    db::Recordset result;
    work.open(result,
        QStringLiteral("select * from TestResult where IsUploaded<>1 and UserID=:userid and TestType=1 "
                       "order by TestTime DESC LIMIT 1"),
        user);
    if (work.ok() && !result.isEmpty()) {
        result.first();
        xml += element(QStringLiteral("UserId"), identity) + element(QStringLiteral("Ep_Code"), text(result, "FileId"))
            + element(QStringLiteral("CostTime"), upload::costSeconds(result.field(QStringLiteral("CostTime"))));
        sent << SentRow {QStringLiteral("TestResult"), result.rowId()};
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

        // The answer list is only added while the header is within upload::kTextLimit; otherwise
        // the document holds the header alone.
        if (work.ok() && xml.size() <= upload::kTextLimit) {
            xml += QStringLiteral("<QesList>");
            db::Recordset answers;
            work.open(answers,
                QStringLiteral("select * from TestDetail where TestResultID=") + pkid
                    + QStringLiteral(" and IsUploaded<>1 and UserID=:userid and (QestionType<>'8')"),
                user);
            // Without the paper's question map nothing is sent, so nothing is marked.
            for (answers.first(); work.ok() && !questionMap.isEmpty() && !answers.eof(); answers.next()) {
                // The standard answer is sent as CDATA only when Zkg is "1"; other rows get an
                // empty StandardAnswer element.
                const QString standard = text(answers, "Zkg") == QLatin1String("1")
                    ? upload::cdataElement(QStringLiteral("StandardAnswer"), text(answers, "TestAnswer"))
                    : element(QStringLiteral("StandardAnswer"), QString());
                xml += QStringLiteral("<QesInfo>")
                    + element(QStringLiteral("Code"),
                        QString::number(
                            upload::findEqCode(questionMap, answers.field(QStringLiteral("QestionID")).asInteger())))
                    + element(QStringLiteral("Point"), text(answers, "Point"))
                    + element(QStringLiteral("Subitem"), QStringLiteral("0"))
                    + upload::cdataElement(
                        QStringLiteral("TestAnswer"), upload::answerText(text(answers, "UserAnswer")))
                    + standard + QStringLiteral("</QesInfo>");
                sent << SentRow {QStringLiteral("TestDetail"), answers.rowId()};
            }
            xml += QStringLiteral("</QesList>");
        }
    }
    // Closed on every path, so xml is a whole document even when no result was found.
    xml += QStringLiteral("</UploadEP>");
}
