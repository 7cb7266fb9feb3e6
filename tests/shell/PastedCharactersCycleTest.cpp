// Stored values holding what a student pastes (control characters, a lone surrogate, markup)
// go up in the upload cycle as documents the sample platform, which loads every upload as the
// platform does, accepts; nothing stays pending to fail the next upload again.
#include "tests/support/CycleFixture.h"

#include "client/data/Global.h"
#include "platform/base/JetDate.h"
#include "tools/testplatform/UploadRoutes.h"

#include <QFile>

#include <pugixml.hpp>

#include <cstring>
#include <functional>

// Readable failures for texts.
static void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

using namespace cycles_test;

namespace {

class PastedCharactersCycleTest : public CycleFixture {
protected:
    // The texts of every element called name in the last document posted to path, as the
    // platform reads them; empty when the post is no document.
    QStringList readBack(const char *path, const char *name)
    {
        const QList<testplatform::Request> posts = platform.requests(QString::fromLatin1(path));
        if (posts.isEmpty())
            return {QStringLiteral("<nothing posted>")};
        const QByteArray data = posts.last().formValue(QStringLiteral("Data")).toUtf8();
        pugi::xml_document doc;
        if (!doc.load_buffer(data.constData(), size_t(data.size())))
            return {};
        QStringList out;
        const std::function<void(const pugi::xml_node &)> walk = [&](const pugi::xml_node &node) {
            for (const pugi::xml_node &child : node.children()) {
                if (child.type() != pugi::node_element)
                    continue;
                if (std::strcmp(child.name(), name) == 0)
                    out << QString::fromUtf8(child.text().get());
                walk(child);
            }
        };
        walk(doc);
        return out;
    }

    int uploads()
    {
        return platform.requestCount(QString::fromLatin1(testplatform::kUploadPath))
            + platform.requestCount(QString::fromLatin1(testplatform::kUploadPaperPath));
    }

    int pending()
    {
        int n = count(QStringLiteral("select count(*) from Questions where quesStatus<>1"));
        for (const char *table : {"TestResult", "TestDetail", "KnowledgeToUpload"})
            n += count(QStringLiteral("select count(*) from %1 where IsUploaded<>1").arg(QLatin1String(table)));
        return n;
    }
};

TEST_F(PastedCharactersCycleTest, StoredValuesCannotMakeAnUploadFail)
{
    struct Case {
        const char *name;
        QString stored;
        QString read; // what the platform reads back
    };
    const Case cases[] = {
        {"a vertical tab from a word processor", QStringLiteral("a\u000Bb"), QStringLiteral("ab")},
        {"a control character", QStringLiteral("\u0001x\u001F"), QStringLiteral("x")},
        // The database keeps text as UTF-8, where a lone surrogate becomes "?".
        {"a lone surrogate", QStringLiteral("c") + QChar(0xD83D) + QStringLiteral("d"), QStringLiteral("c?d")},
        {"a CDATA end", QStringLiteral("x]]>y"), QStringLiteral("x] ]>y")},
        {"markup", QStringLiteral("&<"), QStringLiteral("&<")},
        // The form post sends its document as one line: every CR LF goes.
        {"line ends", QStringLiteral("a\r\nb\r\n\r\nc"), QStringLiteral("abc")},
    };
    signIn();
    startFtp();
    const QString now = QString::number(base::toJetDay(QDateTime::currentDateTime()), 'f', 6);
    // A courseware result and a paper result, each with one answer of every kind; the paper
    // goes up first, on its own, since the courseware upload takes every pending answer.
    exec(QStringLiteral("insert into PaperQuestion(EP_Code, EQ_Code, Epeq_Serial) values(9001, 901, 1), "
                        "(9001, 902, 2), (9001, 903, 3), (9001, 904, 4), (9001, 905, 5), (9001, 906, 6)"));
    exec(QStringLiteral("insert into TestResult(PKID, UserId, FileId, Grade, Subject, Version, Title, ColumnType, "
                        "CostTime, FileName, Point, Scores, TestTime, IsUploaded, TestType) values('P1', 'student1', "
                        "'9001', 7, 3, 1, '试卷', 2, 0, '9001.csw', 25, 0, %1, 0, 1)")
             .arg(now));
    const auto answers = [&](const QString &result, int firstId) {
        int id = firstId;
        for (const Case &c : cases) {
            exec(QStringLiteral(
                     "insert into TestDetail(ID, UserID, TestResultID, QestionID, ParentQestionID, Ability, "
                     "Difficulty, Important, Point, Score, QestionType, Zkg, IsUploaded, UserAnswer, TestAnswer) "
                     "values(:id, 'student1', :r, :q, 0, 1, 1, 1, 5, 0, '2', '1', 0, :a, :s)"),
                {{QStringLiteral("id"), id}, {QStringLiteral("r"), result}, {QStringLiteral("q"), id - firstId + 1},
                    {QStringLiteral("a"), c.stored}, {QStringLiteral("s"), QStringLiteral("s") + c.stored}});
            ++id;
        }
    };
    answers(QStringLiteral("P1"), 1);
    // A subject, a knowledge title and a question with a picture whose name holds "&".
    exec(QStringLiteral("insert into KnowledgeToUpload(UserId, KnowledgeId, Subject, Title, TestCount, CorrectCount, "
                        "IsUploaded) values('student1', 11, '3&<', :title, 1, 0, 0)"),
        {{QStringLiteral("title"), cases[1].stored + cases[4].stored}});
    const QString picture = QStringLiteral("Question/yz_10001/a&b.png");
    dir.writeFile(picture, "PNG");
    exec(QStringLiteral("insert into Questions(UserId, Subject1, TeacherName, Ask, AskDate, quesStatus, QuestionType, "
                        "AskAttach) values('student1', 3, '数学', :ask, %1, 0, 0, :attach)")
             .arg(now),
        {{QStringLiteral("ask"), cases[2].stored + cases[3].stored},
            {QStringLiteral("attach"), QString(picture).replace(QLatin1Char('/'), QLatin1Char('\\'))}});

    runUploadCycle();

    QStringList answersRead;
    QStringList standards;
    for (const Case &c : cases) {
        answersRead << c.read;
        standards << QStringLiteral("s") + c.read;
    }
    EXPECT_EQ(readBack(testplatform::kUploadPaperPath, "TestAnswer"), answersRead);
    EXPECT_EQ(readBack(testplatform::kUploadPaperPath, "StandardAnswer"), standards);
    EXPECT_EQ(
        readBack(testplatform::kUploadPath, "Subject"), QStringList({QStringLiteral("3&<"), QStringLiteral("3")}));
    EXPECT_EQ(readBack(testplatform::kUploadPath, "Title"), QStringList({cases[1].read + cases[4].read}));
    EXPECT_EQ(readBack(testplatform::kUploadPath, "Content"), QStringList({cases[2].read + cases[3].read}));
    EXPECT_EQ(readBack(testplatform::kUploadPath, "AskAttach"), QStringList({QStringLiteral("a&b.png")}));
    EXPECT_TRUE(QFile::exists(ftp->path(QStringLiteral("web/files.tavinor.example/question/yz_10001/a&b.png"))));
    EXPECT_EQ(pending(), 0);

    // Next the courseware result with its answers, whose file name holds "&".
    exec(QStringLiteral("insert into TestResult(PKID, UserId, FileId, Grade, Subject, Version, Title, ColumnType, "
                        "CostTime, FileName, Point, Scores, TestTime, IsUploaded, TestType) values('R1', 'student1', "
                        "'KJ-1', 7, 3, 1, :title, 2, 0, :file, 25, 0, %1, 0, 0)")
             .arg(now),
        {{QStringLiteral("title"), cases[3].stored}, {QStringLiteral("file"), QStringLiteral("a&b\u000B")}});
    answers(QStringLiteral("R1"), 11);
    const int before = uploads();

    runUploadCycle();

    EXPECT_EQ(readBack(testplatform::kUploadPath, "FileName"), QStringList({QStringLiteral("a&b")}));
    EXPECT_EQ(readBack(testplatform::kUploadPath, "Title"), QStringList({cases[3].read}));
    EXPECT_EQ(readBack(testplatform::kUploadPath, "UserAnswer"), answersRead);
    EXPECT_EQ(readBack(testplatform::kUploadPath, "TestAnswer"), standards);
    EXPECT_EQ(pending(), 0);

    // A further cycle has nothing to send.
    const int after = uploads();
    EXPECT_EQ(after, before + 1);
    runUploadCycle();
    EXPECT_EQ(uploads(), after);
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();
}

} // namespace
