#include "tools/testplatform/DownloadStepRoutes.h"

#include "tools/testplatform/PlatformServer.h"
#include "tools/testplatform/SignInRoutes.h"
#include "tools/testplatform/SoapService.h"

#include <QDateTime>

#include <pugixml.hpp>

namespace testplatform {

namespace {

const QString kDateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Whether published lies after the request's date element name. An empty date is the
// beginning of time; one the platform cannot read fails the call.
bool newerThan(const QDateTime &published, const QString &xml, const char *name)
{
    const QString text = requestValue(xml, name);
    if (text.isEmpty())
        return true;
    const QDateTime since = QDateTime::fromString(text, kDateFormat);
    if (!since.isValid())
        throw SoapFault {QStringLiteral("%1 is no date: %2").arg(QLatin1String(name), text)};
    return published > since;
}

QString element(const QString &name, const QString &value)
{
    return QLatin1Char('<') + name + QLatin1Char('>') + value + QStringLiteral("</") + name + QLatin1Char('>');
}

QString listReply(const char *root, const char *list, const QString &items)
{
    const QString r = QString::fromLatin1(root);
    const QString l = QString::fromLatin1(list);
    return QLatin1Char('<') + r + QStringLiteral("><Result>0</Result><") + l + QLatin1Char('>') + items
        + QStringLiteral("</") + l + QStringLiteral("></") + r + QLatin1Char('>');
}

// A 1 x 1 PNG picture.
const QByteArray kReplyPicture = QByteArray::fromHex(
    "89504e470d0a1a0a0000000d4948445200000001000000010802000000907753de0000000c49444154789c63f8dfc000000401"
    "0180c52a185d0000000049454e44ae426082");

} // namespace

void installDownloadStepRoutes(PlatformServer &server, SoapService &soap)
{
    // Published a minute before the server started, but never before today: the client's
    // badges count what arrived today.
    // Whole seconds: dates travel as text to the second, and the lists compare them with
    // what the client stored.
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime started(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()));
    const QDateTime published = std::max(started.addSecs(-60), QDateTime(started.date(), QTime(0, 0)));
    const QString down = published.toString(kDateFormat);
    const QString created = published.addDays(-1).toString(kDateFormat);

    // Papers: composed from the courseware step's sample question files ("/Question/sample/").
    // The window begins at the newest paper the client stored; both papers share their date,
    // so the list takes that date in: a paper not stored in one run is listed again.
    soap.add(QStringLiteral("GetExaminationPaper"), [=](const QString &xml) {
        if (!newerThan(published.addSecs(1), xml, "BeginDate"))
            return listReply("ExaminationPaper", "PaperList", {});
        struct Paper {
            int code, subject, grade;
            const char *title;
            QList<int> questions;
            int subjective; // EQ_Zkg 2 on this question (0: none)
        };
        const Paper papers[] = {
            {9001, 3, 7, "示例试卷一", {1, 2}, 0},
            {9002, 4, 21, "示例试卷二", {1, 2, 3}, 3},
        };
        QString items;
        for (const Paper &p : papers) {
            QString questions;
            for (int i = 0; i < p.questions.size(); ++i) {
                const int q = p.questions[i];
                questions += element(QStringLiteral("Question"),
                    element(QStringLiteral("EQ_Code"), QString::number(p.code * 10 + q))
                        + element(QStringLiteral("Epeq_Serial"), QString::number(i + 1))
                        + element(QStringLiteral("Epeq_Point"), QStringLiteral("5"))
                        + element(QStringLiteral("EQ_FtpPath"), QStringLiteral("sample"))
                        + element(QStringLiteral("EQ_FtpFileName"), QStringLiteral("q%1.xml").arg(q))
                        + element(
                            QStringLiteral("EQ_Zkg"), q == p.subjective ? QStringLiteral("2") : QStringLiteral("1")));
            }
            items += element(QStringLiteral("Paper"),
                element(QStringLiteral("DownDate"), down) + element(QStringLiteral("EP_Code"), QString::number(p.code))
                    + element(QStringLiteral("Subject_Id"), QString::number(p.subject))
                    + element(QStringLiteral("Grade_Id"), QString::number(p.grade))
                    + element(QStringLiteral("EP_Title"), QString::fromUtf8(p.title))
                    + element(QStringLiteral("EP_Count"), QString::number(p.questions.size()))
                    + element(QStringLiteral("EP_FileSize"), QStringLiteral("0"))
                    + element(QStringLiteral("EP_FTPFileName"), QStringLiteral("sample/%1").arg(p.code))
                    + element(QStringLiteral("EP_FTPFileLocal"), QString())
                    // Seconds: the lists show whole minutes.
                    + element(QStringLiteral("EP_ExamTime"), QStringLiteral("2700"))
                    + element(QStringLiteral("EP_TotalPoints"), QString::number(5 * p.questions.size()))
                    + element(QStringLiteral("CreateDate"), created)
                    + element(QStringLiteral("EP_FingerKey"), QStringLiteral("SAMPLE-%1").arg(p.code))
                    + element(QStringLiteral("EP_CreateTime"), created)
                    + element(QStringLiteral("EP_Author"), QStringLiteral("示例老师"))
                    + element(QStringLiteral("Questions"), questions));
        }
        return listReply("ExaminationPaper", "PaperList", items);
    });

    // Homework: the exercise on the first sample courseware, a basic test.
    soap.add(QStringLiteral("GetHomework"), [=](const QString &xml) {
        if (!newerThan(published, xml, "BeginDate"))
            return listReply("HomeWork", "Homework", {});
        return listReply("HomeWork", "Homework",
            element(QStringLiteral("Item"),
                element(QStringLiteral("PkId"), QStringLiteral("7001"))
                    + element(QStringLiteral("Subject"), QStringLiteral("3"))
                    + element(QStringLiteral("Title"), QStringLiteral("示例作业"))
                    + element(QStringLiteral("Content"), QStringLiteral("完成示例课件一的练习。"))
                    + element(QStringLiteral("PublishMan"), QStringLiteral("示例老师"))
                    + element(QStringLiteral("CreateDate"), created) + element(QStringLiteral("DownDate"), down)
                    + element(QStringLiteral("FileName"), QStringLiteral("sample@2014@exercise1"))
                    + element(QStringLiteral("ColumnType"), QStringLiteral("2"))));
    });

    // Reading: the attachment is fetched by its GBK bytes, percent-encoded. The reading root
    // ends with "/" and the listed path begins with one, so the request path holds "//".
    static const char kAttachmentGbk[] = "\xd4\xc4\xb6\xc1\xb2\xc4\xc1\xcf.txt"; // 阅读材料.txt
    server.addFile(QStringLiteral("/Reading//sample/") + QString::fromUtf8(kAttachmentGbk),
        QStringLiteral("示例阅读材料：请在本周内读完。").toUtf8(), "text/plain; charset=utf-8");
    soap.add(QStringLiteral("GetRecommandation"), [=](const QString &xml) {
        if (!newerThan(published, xml, "BeginDate"))
            return listReply("Recommandation", "Recommandation", {});
        return listReply("Recommandation", "Recommandation",
            element(QStringLiteral("Item"),
                element(QStringLiteral("PkId"), QStringLiteral("7101"))
                    + element(QStringLiteral("Title"), QStringLiteral("示例推荐阅读"))
                    + element(QStringLiteral("ContentInfo"), QStringLiteral("本周推荐的课外读物。"))
                    + element(QStringLiteral("TeacherName"), QStringLiteral("示例老师"))
                    + element(QStringLiteral("DownDate"), down) + element(QStringLiteral("CreateDate"), created)
                    + element(QStringLiteral("AttachmentPath"), QStringLiteral("/sample/阅读材料.txt"))));
    });

    // Notices are bounded by the newest publication the client holds.
    soap.add(QStringLiteral("GetAnnouncement"), [=](const QString &xml) {
        if (!newerThan(published.addDays(-1), xml, "SynBeginTime"))
            return listReply("Announcement", "Announcement", {});
        return listReply("Announcement", "Announcement",
            element(QStringLiteral("Item"),
                element(QStringLiteral("PkId"), QStringLiteral("7201"))
                    + element(QStringLiteral("Title"), QStringLiteral("示例班级公告"))
                    + element(QStringLiteral("Body"), QStringLiteral("下周一举行班会。"))
                    + element(QStringLiteral("Autor"), QStringLiteral("示例班主任"))
                    + element(QStringLiteral("CreateDate"), created) + element(QStringLiteral("DownDate"), down)));
    });

    // A teacher's answer to a question of student1, with a picture. Its dates never change,
    // so the client stores it once.
    const QString identity = QStringLiteral("yz_%1").arg(kSampleAccounts[0].id);
    server.addFile(
        QStringLiteral("/ReplyPic/") + identity + QStringLiteral("/sample/reply1.png"), kReplyPicture, "image/png");
    soap.add(QStringLiteral("GetQuestions"), [=](const QString &xml) {
        if (requestValue(xml, "UserId") != identity)
            return listReply("DownLoad", "Questions", {});
        const QDateTime asked(published.date().addDays(-1), QTime(10, 0));
        return listReply("DownLoad", "Questions",
            element(QStringLiteral("Question"),
                element(QStringLiteral("AskDate"), asked.toString(kDateFormat))
                    + element(QStringLiteral("Ask"), QStringLiteral("这道题怎么做？"))
                    + element(QStringLiteral("Subject"), QStringLiteral("3"))
                    + element(QStringLiteral("Answer"), QStringLiteral("先画图，再列方程。"))
                    + element(QStringLiteral("AnswerDate"), down)
                    + element(QStringLiteral("ReplyAttach"), QStringLiteral("sample/reply1.png"))
                    + element(QStringLiteral("AskAttach"), QStringLiteral("ask1.png"))));
    });
    // The acknowledgement of a teacher-reply download.
    server.setReply("POST", QStringLiteral("/Interface/DownloadComplete.ashx"), Reply::text(QStringLiteral("0")));
}

} // namespace testplatform
