/*
 * Produces the XML that the benchmarks' test platform answers with. Three helpers format
 * courseware, question and paper items, and installLists registers SOAP handlers on a
 * PlatformServer. Callers format and concatenate item strings first, then pass them to
 * installLists. Its handlers return those lists only for requests whose window began before the
 * publication time. The other list operations answer a failing result, and the server-time route
 * answers the current clock.
 */
#include "bench/support/BenchPlatform.h"

#include "tools/testplatform/PlatformServer.h"
#include "tools/testplatform/SoapService.h"

namespace bench {

const QString kDateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QString coursewareItem(int n, qsizetype size, const QString &down, const QString &created)
{
    // The FileId B<n> matches the cFileId that makePackage writes for the same n.
    return QStringLiteral("<Item><FileId>B%1</FileId><FileName>bench@p%1</FileName><Title>课件%1</Title>"
                          "<FileSize>%2</FileSize><DownDate>%3</DownDate><CreateDate>%4</CreateDate></Item>")
        .arg(n)
        .arg(size)
        .arg(down, created);
}

QString questionItem(int paper, int question)
{
    // Question codes are unique per paper as long as a paper has fewer than 100 questions; for
    // example, paper 3 question 2 gives code 302 and FTP path bench/e3.
    return QStringLiteral("<Q><EQ_Code>%1</EQ_Code><Epeq_Serial>%2</Epeq_Serial><Epeq_Point>4</Epeq_Point>"
                          "<EQ_FtpPath>bench/e%3</EQ_FtpPath><EQ_FtpFileName>q%2.xml</EQ_FtpFileName>"
                          "<EQ_Zkg>1</EQ_Zkg></Q>")
        .arg(paper * 100 + question)
        .arg(question)
        .arg(paper);
}

QString paperItem(int paper, int questions, const QString &down, const QString &created, const QString &questionItems)
{
    // The paper code is 8000 + paper; for example, paper 5 gives EP_Code 8005, title 试卷8005 and
    // file name e8005.
    return QStringLiteral("<Paper><DownDate>%1</DownDate><EP_Code>%2</EP_Code><Subject_Id>3</Subject_Id>"
                          "<Grade_Id>7</Grade_Id><EP_Title>试卷%2</EP_Title><EP_Count>%3</EP_Count>"
                          "<EP_FileSize>0</EP_FileSize><EP_FTPFileName>e%2</EP_FTPFileName><EP_FTPFileLocal/>"
                          "<EP_ExamTime>45</EP_ExamTime><EP_TotalPoints>100</EP_TotalPoints>"
                          "<CreateDate>%4</CreateDate><EP_FingerKey>K%2</EP_FingerKey>"
                          "<EP_CreateTime>%4</EP_CreateTime><EP_Author>bench</EP_Author>"
                          "<Questions>%5</Questions></Paper>")
        .arg(down)
        .arg(8000 + paper)
        .arg(questions)
        .arg(created, questionItems);
}

void installLists(
    testplatform::PlatformServer &server, const QDateTime &published, const QString &courseware, const QString &papers)
{
    // Reads the 19 characters after the 11-character <BeginDate> tag, which is exactly one
    // kDateFormat timestamp. A date that does not parse counts as newer, so the items are sent.
    const auto newer = [published](const QString &xml) {
        const int at = xml.indexOf(QStringLiteral("<BeginDate>"));
        const QDateTime since = QDateTime::fromString(xml.mid(at + 11, 19), kDateFormat);
        return !since.isValid() || published > since;
    };
    const auto soap = testplatform::SoapService::install(server);
    // Once a request's window begins at or after published, the same envelope comes back with an
    // empty Courseware element, so a second cycle finds nothing new.
    soap->add(QStringLiteral("GetCourseWareList"), [=](const QString &xml) {
        return QStringLiteral("<CourseWareList><Result>0</Result><Courseware>") + (newer(xml) ? courseware : QString())
            + QStringLiteral("</Courseware></CourseWareList>");
    });
    soap->add(QStringLiteral("GetExaminationPaper"), [=](const QString &xml) {
        return QStringLiteral("<ExaminationPaper><Result>0</Result><PaperList>") + (newer(xml) ? papers : QString())
            + QStringLiteral("</PaperList></ExaminationPaper>");
    });
    // These operations answer Result 1 with no items, so the client treats them as failed lists.
    for (const char *op : {"GetHomework", "GetRecommandation", "GetAnnouncement", "GetQuestions"})
        soap->add(QString::fromLatin1(op),
            [](const QString &) { return QStringLiteral("<Reply><Result>1</Result></Reply>"); });
    // Formatted with the same kDateFormat that newer parses.
    server.setHandler(QStringLiteral("/Interface/GetServerTime.ashx"), [](const testplatform::Request &) {
        return testplatform::Reply::text(QDateTime::currentDateTime().toString(kDateFormat));
    });
}

} // namespace bench
