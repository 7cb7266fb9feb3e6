/*
 * Tests the account operations of TRemoteCommon against a SOAP service installed on the sign-in
 * fixture's platform and against the fixture's local database. Each test registers a reply per
 * SOAP operation, calls the operation, then checks the return code, the request XML the service
 * recorded, the rows left in the local tables and the logs written. Failures come from server
 * faults, malformed replies, local FTP servers and SQLite triggers that abort inserts. The tests
 * show that a failed refresh or store leaves every table as it was. Setup fixes the current user
 * id and signed-in user info, and the expected request texts depend on those values.
 */
#include "client/remote/FtpUpDown.h"
#include "client/remote/RemoteCommon.h"
#include "tests/support/FtpServer.h"
#include "tests/support/SignInFixture.h"
#include "tools/testplatform/SoapService.h"

#include <QFile>
#include <QImage>

using namespace signin_testing;
using testplatform::Fault;
using testplatform::SoapService;

namespace {

// The path all SOAP requests are posted to, as a QString so the platform's recorded requests can
// be looked up by it.
const QString kSoapPath = QString::fromLatin1(SoapService::kPath);

// Builds the reply shape the password, study-setting and profile operations read; the code goes in
// verbatim, so " 0 " keeps its spaces, and result("2") gives <Reply><Result>2</Result></Reply>.
QString result(const QString &code)
{
    return QStringLiteral("<Reply><Result>%1</Result></Reply>").arg(code);
}

class AccountOperationsTest : public SignInFixture {
protected:
    void SetUp() override
    {
        SignInFixture::SetUp();
        // Requests posted to kSoapPath are answered by this service, using the replies registered
        // through answer.
        soap = SoapService::install(platform);
        svc = std::make_unique<TRemoteCommon>();
        // These values reach the requests: UpdateStudySetInfo and UpdateUserInfo send g_UserId and
        // g_Password whatever arguments they get, and the image name and time fill the profile
        // request when no photo is uploaded.
        g_CurUserId.set(QStringLiteral("student1"));
        g_UserInfo.update([](TUserInfo &u) {
            u.g_UserId = QStringLiteral("yz_10001");
            u.g_Password = QStringLiteral("p&<w>");
            u.g_grade = 7;
            u.g_ImgName = QStringLiteral("old.jpg");
            u.g_ImgUpdatetime = QDateTime(QDate(2014, 3, 5), QTime(14, 22, 7));
        });
    }
    void TearDown() override
    {
        // The service is destroyed before the fixture's teardown, and the FTP variable is removed
        // so no later test in this process sees a server that is gone.
        svc.reset();
        qunsetenv("CORVELLO_FTP");
        SignInFixture::TearDown();
    }
    // Every operation answers with the given text.
    void answer(const QString &operation, const QString &reply)
    {
        // The request text is ignored. Tests call this again for the same operation to change the
        // reply between calls.
        soap->add(operation, [reply](const QString &) { return reply; });
    }
    // The request texts the service received for an operation, in order.
    QStringList requestsOf(const QString &operation) const
    {
        QStringList out;
        // Bodies that do not read as a SOAP request are skipped; of the rest, only the XML payload
        // of the named operation is kept.
        for (const auto &r : platform.requests(kSoapPath)) {
            QString op, xml;
            if (testplatform::readSoapRequest(r.body, op, xml) && op == operation)
                out << xml;
        }
        return out;
    }
    // The row count is compared before and after a failing call to show that nothing was deleted.
    int versionRows() { return scalar(QStringLiteral("select count(*) from CoursewareVersions")).toInt(); }

    std::shared_ptr<SoapService> soap;
    std::unique_ptr<TRemoteCommon> svc;
};

// The grade is passed as text so a test can supply a non-integer grade that cannot be stored.
QString versionRow(const QString &grade, const QString &name)
{
    return QStringLiteral(
        "<V><Grade>%1</Grade><Subject>2</Subject><VersionValue>5</VersionValue><versions>RJ</versions>"
        "<VersionName>%2</VersionName><Press>出版社</Press></V>")
        .arg(grade, name);
}

TEST_F(AccountOperationsTest, TextbookVersionsRefreshReplacesTheTable)
{
    answer(QStringLiteral("GetCoursewareVersionsInfo"),
        QStringLiteral("<R><Result>0</Result><CoursewareVersions>%1<V><Grade>1</Grade></V></CoursewareVersions></R>")
            .arg(versionRow(QStringLiteral("3"), QStringLiteral("O'Brien &amp; 版"))));

    // The user name and password passed here, not the signed-in user, go into the request, with &,
    // < and > escaped.
    EXPECT_EQ(svc->GetCoursewareVersions(QStringLiteral("yz_1&<a>"), QStringLiteral("p<w>&d")), 0);

    EXPECT_EQ(requestsOf(QStringLiteral("GetCoursewareVersionsInfo")),
        QStringList {QStringLiteral(
            "<UserInfo><Userid>yz_1&amp;&lt;a&gt;</Userid><Password>p&lt;w&gt;&amp;d</Password></UserInfo>")});
    const auto all = rows(QStringLiteral("select * from CoursewareVersions"));
    ASSERT_EQ(all.size(), 1); // the incomplete element was skipped
    EXPECT_EQ(all[0][QStringLiteral("Grade")].toInt(), 3);
    EXPECT_EQ(all[0][QStringLiteral("VersionValue")].toInt(), 5);
    // The &amp; in the reply is decoded, so the stored name holds a plain &.
    EXPECT_EQ(all[0][QStringLiteral("VersionName")].toString(), QStringLiteral("O'Brien & 版"));
    EXPECT_EQ(all[0][QStringLiteral("Press")].toString(), QStringLiteral("出版社"));
    // The reply is logged as received.
    EXPECT_TRUE(log(QStringLiteral("UpdateStudySetInfo.xml")).contains(QStringLiteral("<Result>0</Result>")));
}

TEST_F(AccountOperationsTest, TextbookVersionsStayWhenRefusedFailedOrRolledBack)
{
    const int before = versionRows();
    // The fixture's database already holds version rows, so an unchanged count shows that the
    // table was not emptied.
    ASSERT_GT(before, 0);

    answer(QStringLiteral("GetCoursewareVersionsInfo"),
        QStringLiteral("<R><Result>1</Result><CoursewareVersions>%1</CoursewareVersions></R>")
            .arg(versionRow(QStringLiteral("3"), QStringLiteral("x"))));
    // A reply whose result is 1 is reported as 1 and stores none of its rows.
    EXPECT_EQ(svc->GetCoursewareVersions(QStringLiteral("u"), QStringLiteral("p")), 1);
    EXPECT_EQ(versionRows(), before);

    // A server error is also reported as 1, with the table untouched.
    platform.setFault(kSoapPath, Fault::ServerError, 1);
    EXPECT_EQ(svc->GetCoursewareVersions(QStringLiteral("u"), QStringLiteral("p")), 1);
    EXPECT_EQ(versionRows(), before);

    // A row that cannot be stored undoes the delete and is reported as a failure.
    answer(QStringLiteral("GetCoursewareVersionsInfo"),
        QStringLiteral("<R><Result>0</Result><CoursewareVersions>%1%2</CoursewareVersions></R>")
            .arg(versionRow(QStringLiteral("3"), QStringLiteral("x")),
                versionRow(QStringLiteral("三"), QStringLiteral("y"))));
    // The first row stores but the second has grade 三, which is no integer, so the whole
    // replacement is rolled back and the call returns 2; the log names the table and the bad
    // value.
    EXPECT_EQ(svc->GetCoursewareVersions(QStringLiteral("u"), QStringLiteral("p")), 2);
    EXPECT_EQ(versionRows(), before);
    EXPECT_TRUE(log(QStringLiteral("Exception.log"))
                    .contains(QStringLiteral(":CoursewareVersions: ********:\r\n'三' is not a valid integer value")));

    // The trigger aborts every insert, so even a valid row fails; the result is 2 again, the table
    // keeps its rows and no message box is shown.
    exec(QStringLiteral(
        "create trigger noVersion before insert on CoursewareVersions begin select raise(abort, 'refused'); end"));
    answer(QStringLiteral("GetCoursewareVersionsInfo"),
        QStringLiteral("<R><Result>0</Result><CoursewareVersions>%1</CoursewareVersions></R>")
            .arg(versionRow(QStringLiteral("3"), QStringLiteral("x"))));
    EXPECT_EQ(svc->GetCoursewareVersions(QStringLiteral("u"), QStringLiteral("p")), 2);
    EXPECT_EQ(versionRows(), before);
    EXPECT_TRUE(boxes.texts().isEmpty());
}

// Replies that would replace a whole table (or the user's row) but carry nothing to replace
// it with: every row stays and the operation reports a failure.
TEST_F(AccountOperationsTest, MalformedRepliesNeverEmptyATable)
{
    // A UserInfo row for the current user gives the user-row cases a name that must survive.
    exec(QStringLiteral("insert into UserInfo(UserId, Password, RememberPassword, UserName, Sex) values('student1', "
                        "'old', 1, '旧名', 1)"));
    const QString typePath = QStringLiteral("/Interface/GetParamTableInfo.ashx");
    // Joins the TypeTable count, the CoursewareVersions count and the current user's name into one
    // string, so a single comparison covers all three tables after each case.
    const auto tableRows = [this] {
        return scalar(
            QStringLiteral("select (select count(*) from TypeTable) || ' ' || (select count(*) from CoursewareVersions)"
                           " || ' ' || (select group_concat(UserName) from UserInfo where UserId='student1')"))
            .toString()
            .toStdString();
    };
    const std::string before = tableRows();
    // A leading "0 " would mean an empty TypeTable, and " 0 " an empty CoursewareVersions; either
    // would hide a case that empties the table.
    ASSERT_FALSE(before.starts_with("0 ")) << before;
    ASSERT_EQ(before.find(" 0 "), std::string::npos) << before;

    enum class Op { TypeTable, Versions, UserRow };
    struct Case {
        const char *what;
        Op op;
        QString reply;
        // Ignored for TypeTable cases, because GetTableInfo's result is not checked.
        int expected; // the operation's result; TypeTable has none
    };
    // A version element that has only grade and subject, so it lacks the fields a stored row
    // needs.
    const QString lacking = QStringLiteral("<V><Grade>3</Grade><Subject>2</Subject></V>");
    const QList<Case> cases {
        {"types: no list", Op::TypeTable, QStringLiteral("<Info><Result>0</Result></Info>"), 0},
        {"types: empty list", Op::TypeTable, QStringLiteral("<Info><Result>0</Result><TypeTable/></Info>"), 0},
        {"types: rows lacking fields", Op::TypeTable,
            QStringLiteral("<Info><Result>0</Result><TypeTable><R><Type>2</Type><ID>1</ID></R>text</TypeTable></Info>"),
            0},
        {"types: not xml", Op::TypeTable, QStringLiteral("<Info><Result>0</Result><TypeTable>"), 0},
        {"versions: no list", Op::Versions, QStringLiteral("<R><Result>0</Result></R>"), 1},
        {"versions: other result, no list", Op::Versions, QStringLiteral("<R><Result>2</Result></R>"), 1},
        {"versions: empty list", Op::Versions,
            QStringLiteral("<R><Result>0</Result><CoursewareVersions></CoursewareVersions></R>"), 1},
        {"versions: rows lacking fields", Op::Versions,
            QStringLiteral("<R><Result>0</Result><CoursewareVersions>%1%1</CoursewareVersions></R>").arg(lacking), 1},
        {"versions: not xml", Op::Versions, QStringLiteral("no reply"), 1},
        {"user row: no msg", Op::UserRow, QStringLiteral("({\"status\":\"0\"})"), 1},
        {"user row: empty msg", Op::UserRow, QStringLiteral("({\"status\":\"0\",\"msg\":{}})"), 1},
        {"user row: msg lacking Id", Op::UserRow,
            QStringLiteral("({\"status\":\"0\",\"msg\":{\"UserRole\":1,\"UserName\":\"x\"}})"), 1},
        {"user row: not json", Op::UserRow, QStringLiteral("(<html/>)"), 1},
    };
    // Each case sets its reply, runs its operation, then must leave the snapshot string exactly as
    // it was.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        switch (c.op) {
        case Op::TypeTable:
            // The type table comes from a plain POST to typePath rather than SOAP, so the reply is
            // set on the platform directly.
            platform.setReply("POST", typePath, testplatform::Reply::xml(c.reply));
            svc->GetTableInfo();
            break;
        case Op::Versions:
            answer(QStringLiteral("GetCoursewareVersionsInfo"), c.reply);
            EXPECT_EQ(svc->GetCoursewareVersions(QStringLiteral("u"), QStringLiteral("p")), c.expected);
            break;
        case Op::UserRow:
            // The login reply is JSON wrapped in parentheses, served as text from its own path.
            platform.setReply("POST", QStringLiteral("/api/getlogin"), testplatform::Reply::text(c.reply));
            EXPECT_EQ(svc->funLogin(QStringLiteral("student1"), QStringLiteral("pw"), true), c.expected);
            break;
        }
        EXPECT_EQ(tableRows(), before);
    }
    // None of the malformed replies leads to a message box.
    EXPECT_TRUE(boxes.texts().isEmpty());
}

TEST_F(AccountOperationsTest, PasswordChangeRequestAndResult)
{
    // A result padded with spaces still counts as 0, and the reply is logged unchanged.
    answer(QStringLiteral("UpdatePassWord"), result(QStringLiteral(" 0 ")));
    EXPECT_EQ(svc->UpdatePassword(QStringLiteral("yz_10001"), QStringLiteral("o&d"), QStringLiteral("<new>")), 0);
    // The request carries the old and new passwords with & and < escaped, under the element names
    // the code sends.
    EXPECT_EQ(requestsOf(QStringLiteral("UpdatePassWord")),
        QStringList {QStringLiteral(
            "<UserInfo><UserId>yz_10001</UserId><OldWwd>o&amp;d</OldWwd><NewPwd>&lt;new&gt;</NewPwd></UserInfo>")});
    EXPECT_TRUE(log(QStringLiteral("UpdatePassword.xml")).contains(result(QStringLiteral(" 0 "))));

    // Any other result, an unreadable reply or a server fault all return 1.
    answer(QStringLiteral("UpdatePassWord"), result(QStringLiteral("2")));
    EXPECT_EQ(svc->UpdatePassword(QStringLiteral("u"), QStringLiteral("o"), QStringLiteral("n")), 1);
    answer(QStringLiteral("UpdatePassWord"), QStringLiteral("garbage"));
    EXPECT_EQ(svc->UpdatePassword(QStringLiteral("u"), QStringLiteral("o"), QStringLiteral("n")), 1);
    platform.setFault(kSoapPath, Fault::ServerError);
    EXPECT_EQ(svc->UpdatePassword(QStringLiteral("u"), QStringLiteral("o"), QStringLiteral("n")), 1);
}

TEST_F(AccountOperationsTest, StudySettingsAreStoredThenSent)
{
    // Two rows belong to student1 and one to another user; only student1's rows may change.
    exec(QStringLiteral(
        "insert into UserCoursewares(UserId,Grade,Subject,Version,IsValid) values('student1', 1, 2, 9, 1)"));
    exec(QStringLiteral(
        "insert into UserCoursewares(UserId,Grade,Subject,Version,IsValid) values('student1', 1, 3, 9, 1)"));
    exec(QStringLiteral(
        "insert into UserCoursewares(UserId,Grade,Subject,Version,IsValid) values('other', 1, 2, 9, 1)"));
    answer(QStringLiteral("UpdateSubVersion"), result(QStringLiteral("0")));
    // The first three values of each entry appear in the request as grade, subject and version.
    const AStudySet set {{7, 2, 4, 0}, {7, 5, 1, 0}};

    // Both arguments are ignored: the request uses the signed-in user's id and password from
    // setup.
    EXPECT_EQ(svc->UpdateStudySetInfo(QStringLiteral("ignored"), QStringLiteral("ignored"), set), 0);

    EXPECT_EQ(requestsOf(QStringLiteral("UpdateSubVersion")),
        QStringList {
            QStringLiteral("<UserInfo><UserId>yz_10001</UserId><PassWord>p&amp;&lt;w&gt;</PassWord><SubVersions>"
                           "<SubVersion><Grade>7</Grade><Subject>2</Subject><Version>4</Version></SubVersion>"
                           "<SubVersion><Grade>7</Grade><Subject>5</Subject><Version>1</Version></SubVersion>"
                           "</SubVersions></UserInfo>")});
    // The stored row for subject 2 had grade 1, yet it is replaced by the grade 7 entry, so rows
    // are matched by user and subject.
    const auto mine = rows(QStringLiteral(
        "select Grade, Subject, Version, IsValid from UserCoursewares where UserId='student1' order by Subject"));
    ASSERT_EQ(mine.size(), 3);
    EXPECT_EQ(mine[0][QStringLiteral("Version")].toInt(), 4); // subject 2 replaced
    EXPECT_EQ(mine[1][QStringLiteral("Version")].toInt(), 9); // subject 3 kept
    EXPECT_EQ(mine[2][QStringLiteral("Version")].toInt(), 1); // subject 5 added
    EXPECT_EQ(mine[2][QStringLiteral("IsValid")].toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select Version from UserCoursewares where UserId='other'")).toInt(), 9);

    answer(QStringLiteral("UpdateSubVersion"), result(QStringLiteral("1")));
    // A server result of 1 returns 1.
    EXPECT_EQ(svc->UpdateStudySetInfo({}, {}, set), 1);
}

TEST_F(AccountOperationsTest, StudySettingsThatCannotBeStoredAreNotSent)
{
    exec(QStringLiteral(
        "insert into UserCoursewares(UserId,Grade,Subject,Version,IsValid) values('student1', 1, 2, 9, 1)"));
    // The trigger rejects only the subject 5 insert, so the subject 2 change in the same call must
    // also be undone.
    exec(QStringLiteral("create trigger noSet before insert on UserCoursewares when new.Subject = 5 begin select "
                        "raise(abort, 'no room'); end"));
    answer(QStringLiteral("UpdateSubVersion"), result(QStringLiteral("0")));

    // A failed local store returns 2 and sends nothing, so the local write happens before the
    // request.
    EXPECT_EQ(svc->UpdateStudySetInfo({}, {}, AStudySet {{7, 2, 4, 0}, {7, 5, 1, 0}}), 2);

    EXPECT_TRUE(requestsOf(QStringLiteral("UpdateSubVersion")).isEmpty());
    EXPECT_EQ(
        scalar(QStringLiteral("select Version from UserCoursewares where UserId='student1' and Subject=2")).toInt(), 9);
    // The log keeps the local-write failure text followed by the trigger's message.
    EXPECT_TRUE(log(QStringLiteral("UpdateStudySetInfo.xml")).contains(QStringLiteral("写本地表失败！no room")));
}

// The name and school hold < and &, so the tests can check that they are escaped in the request
// and stored raw in the row.
TUserInfo profile()
{
    TUserInfo p;
    p.g_UserName = QStringLiteral("张三<1>");
    p.g_sex = 1;
    p.g_BirthDate = QDateTime(QDate(2001, 2, 3), QTime(0, 0));
    p.g_PersonalId = QStringLiteral("P1");
    p.g_Province = QStringLiteral("省");
    p.g_City = QStringLiteral("市");
    p.g_school = QStringLiteral("学校&");
    p.g_CellPhoneNumber = QStringLiteral("138");
    p.g_phonenumber = QStringLiteral("010");
    p.g_email = QStringLiteral("a@b");
    p.g_Address = QStringLiteral("地址");
    return p;
}

// Grade 7 and the credentials come from setup; the image name and time are passed in, with the
// time in yyyy-MM-dd HH:mm:ss form.
QString profileRequest(const QString &imgName, const QString &imgTime)
{
    return QStringLiteral(
        "<UserInfo><UserId>yz_10001</UserId><PassWord>p&amp;&lt;w&gt;</PassWord><Grade>7</Grade>"
        "<UserName>张三&lt;1&gt;</UserName><Sex>1</Sex><BirthDate>2001-02-03</BirthDate><PersonalId>P1</PersonalId>"
        "<Province>省</Province><City>市</City><School>学校&amp;</School><CellPhoneNumber>138</CellPhoneNumber>"
        "<PhoneNumber>010</PhoneNumber><Email>a@b</Email><Address>地址</Address><ImgName>%1</ImgName>"
        "<ImgUpdatetime>%2</ImgUpdatetime></UserInfo>")
        .arg(imgName, imgTime);
}

TEST_F(AccountOperationsTest, ProfileUpdateWritesTheRowAndSendsIt)
{
    exec(QStringLiteral("insert into UserInfo(UserId, UserName) values('student1', '旧名')"));
    answer(QStringLiteral("UpdateUserInfo"), result(QStringLiteral("0")));

    // With no photo upload, the request carries the image name and time from setup, and photoName
    // stays null.
    EXPECT_EQ(svc->UpdateUserInfo(profile(), false), 0);

    EXPECT_EQ(requestsOf(QStringLiteral("UpdateUserInfo")),
        QStringList {profileRequest(QStringLiteral("old.jpg"), QStringLiteral("2014-03-05 14:22:07"))});
    const QVariantMap row = rows(QStringLiteral("select * from UserInfo where UserId='student1'")).value(0);
    EXPECT_EQ(row[QStringLiteral("UserName")].toString(), QStringLiteral("张三<1>"));
    EXPECT_EQ(row[QStringLiteral("Sex")].toInt(), 1);
    EXPECT_EQ(row[QStringLiteral("School")].toString(), QStringLiteral("学校&"));
    EXPECT_EQ(row[QStringLiteral("Address")].toString(), QStringLiteral("地址"));
    EXPECT_TRUE(row[QStringLiteral("photoName")].isNull());

    answer(QStringLiteral("UpdateUserInfo"), result(QStringLiteral("1")));
    EXPECT_EQ(svc->UpdateUserInfo(profile(), false), 1);

    // No row of the current user: nothing to update, nothing sent.
    g_CurUserId.set(QStringLiteral("nobody"));
    // With no row for the user, the call returns 2 and the request count stays at the two earlier
    // calls.
    EXPECT_EQ(svc->UpdateUserInfo(profile(), false), 2);
    EXPECT_EQ(requestsOf(QStringLiteral("UpdateUserInfo")).size(), 2);
    EXPECT_TRUE(
        log(QStringLiteral("Exception.log")).contains(QStringLiteral(":UpdateUserInfo: writeLocalTable: ********:")));
}

TEST_F(AccountOperationsTest, ProfilePhotoIsCopiedUploadedAndNamed)
{
    // A local FTP server accepts the web account, and the FTP environment variable points the
    // client at its port.
    testing_support::FtpServer ftp({{.name = QString(kFtpWebUser), .password = QString(kFtpWebPassword)}});
    ASSERT_TRUE(ftp.isRunning());
    qputenv("CORVELLO_FTP", QStringLiteral("127.0.0.1:%1").arg(ftp.port()).toUtf8());
    exec(QStringLiteral("insert into UserInfo(UserId, UserName) values('student1', '旧名')"));
    answer(QStringLiteral("UpdateUserInfo"), result(QStringLiteral("0")));
    // The space in the file name checks that the name survives copying, uploading and storing.
    dir.writeFile(QStringLiteral("incoming/my face.png"), QByteArray("PHOTO"));
    TUserInfo p = profile();
    p.g_ImgName = dir.file(QStringLiteral("incoming/my face.png"));
    p.g_ImgUpdatetime = QDateTime(QDate(2015, 6, 7), QTime(8, 9, 10));

    // The photo is copied into pic, then uploaded under the user id with its own extension; the
    // original file name is stored and also sent in the request.
    EXPECT_EQ(svc->UpdateUserInfo(p, true), 0);

    EXPECT_EQ(dir.readFile(QStringLiteral("pic/my face.png")), QByteArray("PHOTO"));
    QFile uploaded(ftp.path(QStringLiteral("Web/www.tavinor.example/Content/ImageFace/student1.png")));
    ASSERT_TRUE(uploaded.open(QIODevice::ReadOnly));
    EXPECT_EQ(uploaded.readAll(), QByteArray("PHOTO"));
    const QVariantMap row = rows(QStringLiteral("select * from UserInfo where UserId='student1'")).value(0);
    EXPECT_EQ(row[QStringLiteral("ImgFtpFileName")].toString(), QStringLiteral("my face.png"));
    // The stored photo path uses a backslash separator.
    EXPECT_EQ(row[QStringLiteral("photoName")].toString(), QStringLiteral("pic\\my face.png"));
    EXPECT_EQ(requestsOf(QStringLiteral("UpdateUserInfo")),
        QStringList {profileRequest(QStringLiteral("my face.png"), QStringLiteral("2015-06-07 08:09:10"))});

    // A user id that is no plain file name is never uploaded.
    exec(QStringLiteral("insert into UserInfo(UserId) values('../up')"));
    g_CurUserId.set(QStringLiteral("../up"));
    // A user id with path parts returns 3, writes nothing outside the upload folder and adds no
    // profile request.
    EXPECT_EQ(svc->UpdateUserInfo(p, true), 3);
    EXPECT_FALSE(QFile::exists(ftp.path(QStringLiteral("Web/www.tavinor.example/Content/up.png"))));
    EXPECT_EQ(requestsOf(QStringLiteral("UpdateUserInfo")).size(), 1);
}

TEST_F(AccountOperationsTest, ProfilePhotoUploadFailureIsThree)
{
    // Nothing listens on an unused local port, so the upload fails; the result is 3 and no profile
    // request is sent, so the upload comes before the send.
    qputenv("CORVELLO_FTP", QStringLiteral("127.0.0.1:%1").arg(testing_support::unusedLocalPort()).toUtf8());
    exec(QStringLiteral("insert into UserInfo(UserId) values('student1')"));
    answer(QStringLiteral("UpdateUserInfo"), result(QStringLiteral("0")));
    dir.writeFile(QStringLiteral("incoming/face.jpg"), QByteArray("PHOTO"));
    TUserInfo p = profile();
    p.g_ImgName = dir.file(QStringLiteral("incoming/face.jpg"));

    EXPECT_EQ(svc->UpdateUserInfo(p, true), 3);
    EXPECT_TRUE(requestsOf(QStringLiteral("UpdateUserInfo")).isEmpty());

    // A photo that is not there is a local failure.
    p.g_ImgName = dir.file(QStringLiteral("incoming/none.jpg"));
    // A photo file that does not exist returns 2, the local-failure code, rather than 3.
    EXPECT_EQ(svc->UpdateUserInfo(p, true), 2);
}

} // namespace
