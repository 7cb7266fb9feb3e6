/*
 * Tests TRemoteCommon's calls to the platform through SignInFixture, which provides a scripted
 * HTTP platform (replies, faults and recorded requests), a local database, the program folder with
 * its logs, and a capture of message boxes. PostData is checked at the wire level: the form body,
 * the XML declaration it puts in front and the characters it leaves out. funLogin, GetTableInfo
 * and DownloadHeadImg are checked for their effects on UserInfo, TypeTable, the params, the
 * globals and the files, both when the platform answers well and when a step fails, in which case
 * the earlier state must stay. A new TRemoteCommon is made in SetUp and destroyed before the
 * fixture tears down.
 */
#include "client/remote/RemoteCommon.h"
#include "client/data/CommonNet.h"
#include "platform/base/JetDate.h"
#include "tests/support/SignInFixture.h"

#include <QDir>
#include <QFileInfo>

using namespace signin_testing;
using testplatform::Fault;
using testplatform::Reply;

namespace {

// Every posted Data value starts with this declaration, which PostData puts in front of the text
// it is given.
const QString kDeclaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
const QString kTypeTablePath = QStringLiteral("/Interface/GetParamTableInfo.ashx");
const QString kServerTimePath = QStringLiteral("/Interface/GetServerTime.ashx");

class RemoteCommonTest : public SignInFixture {
protected:
    void SetUp() override
    {
        SignInFixture::SetUp();
        // Made after the fixture's SetUp so it finds the database and platform ready, and reset
        // before the fixture's TearDown, the same order in reverse.
        svc = std::make_unique<TRemoteCommon>();
    }
    void TearDown() override
    {
        svc.reset();
        SignInFixture::TearDown();
    }
    // Rows are ordered by ID, so two lists read at different times compare element by element.
    QList<QVariantMap> userRows(const QString &uid)
    {
        return rows(QStringLiteral("select * from UserInfo where UserId=:u order by ID"), {{QStringLiteral("u"), uid}});
    }
    void addUser(const QString &uid, const QString &userName)
    {
        // Inserts a row with password "old", remember flag 1 and Sex 1; calling it twice for one
        // id gives two rows, which the sign-in test uses to show that all of them are replaced.
        exec(QStringLiteral(
                 "insert into UserInfo(UserId, Password, RememberPassword, UserName, Sex) values(:u, 'old', 1, :n, 1)"),
            {{QStringLiteral("u"), uid}, {QStringLiteral("n"), userName}});
    }
    int typeRows() { return scalar(QStringLiteral("select count(*) from TypeTable")).toInt(); }

    std::unique_ptr<TRemoteCommon> svc;
};

// --- PostData ------------------------------------------------------------------------------

TEST_F(RemoteCommonTest, PostDataSendsOneEncodedLineThatDecodesToTheDocument)
{
    platform.setReply("POST", QStringLiteral("/post.ashx"), Reply::text(QStringLiteral("好")));
    // The document holds CRLFs, "&", "+", a space, a CJK character and "%", so every escaping rule
    // shows up in one body.
    const QString doc = QStringLiteral("<a>\r\n<b>x&y+z 中%</b>\r\n</a>");

    EXPECT_EQ(svc->PostData(platform.url(QStringLiteral("/post.ashx")), doc), QStringLiteral("好"));

    const auto seen = platform.requests(QStringLiteral("/post.ashx"));
    ASSERT_EQ(seen.size(), 1);
    // For example "中" goes out as its UTF-8 bytes %E4%B8%AD, "%" as %25 and the space as %20,
    // while "/", "=" and the quotes stay literal.
    EXPECT_EQ(seen[0].header("Content-Type"), "application/x-www-form-urlencoded");
    // Line breaks gone, the declaration's quotes and "?" as they are, "&" and "+" escaped so
    // the form decoder gives them back.
    EXPECT_EQ(seen[0].body,
        QByteArray("Data=%3C?xml%20version=\"1.0\"%20encoding=\"utf-8\"?%3E%3Ca%3E%3Cb%3Ex%26y%2Bz%20%E4%B8%AD%25%3C/"
                   "b%3E%3C/a%3E"));
    // Decoding the form gives back the declaration followed by the document without its CRLFs,
    // with "&" and "+" unchanged.
    EXPECT_EQ(seen[0].formValue(QStringLiteral("Data")), kDeclaration + QStringLiteral("<a><b>x&y+z 中%</b></a>"));
}

// A document holding characters XML cannot carry would be refused by the platform: they are
// left out, and the fault logged; a text that is no document is sent as it is.
TEST_F(RemoteCommonTest, PostDataLeavesOutWhatXmlCannotCarry)
{
    platform.setReply("POST", QStringLiteral("/post.ashx"), Reply::text(QStringLiteral("0")));
    const QString url = platform.url(QStringLiteral("/post.ashx"));

    // A text with no markup also gets the declaration and writes nothing to error.log.
    EXPECT_EQ(svc->PostData(url, QStringLiteral("Type=0")), QStringLiteral("0"));
    EXPECT_EQ(log(QStringLiteral("error.log")), QString());
    // The vertical tab, U+0001, a lone low surrogate and U+FFFF are all outside what XML can hold,
    // so only "x" and "y" remain between the tags.
    EXPECT_EQ(svc->PostData(url, QStringLiteral("<a>x\u000By\u0001") + QChar(0xDC00) + QStringLiteral("\uFFFF</a>")),
        QStringLiteral("0"));

    const auto seen = platform.requests(QStringLiteral("/post.ashx"));
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].formValue(QStringLiteral("Data")), kDeclaration + QStringLiteral("Type=0"));
    EXPECT_EQ(seen[1].formValue(QStringLiteral("Data")), kDeclaration + QStringLiteral("<a>xy</a>"));
    EXPECT_TRUE(log(QStringLiteral("error.log")).contains(QStringLiteral("PostData")))
        << log(QStringLiteral("error.log")).toStdString();
}

TEST_F(RemoteCommonTest, PostDataFailureIsEmptyAndLogged)
{
    // A server error makes PostData return an empty string instead of any error body, and the
    // record's title is masked in the log.
    platform.setFault(QStringLiteral("/post.ashx"), Fault::ServerError);
    EXPECT_EQ(svc->PostData(platform.url(QStringLiteral("/post.ashx")), QStringLiteral("<a/>")), QString());
    EXPECT_TRUE(log(QStringLiteral("error.log")).contains(QStringLiteral(":接口返回********:")))
        << log(QStringLiteral("error.log")).toStdString();
}

TEST_F(RemoteCommonTest, ServerTimeIsThePostedRepliesDate)
{
    // The reply is plain text in "yyyy-MM-dd HH:mm:ss" form, which GetServerTime turns into a
    // local QDateTime.
    platform.setReply("POST", kServerTimePath, Reply::text(QStringLiteral("2014-03-05 14:22:07")));
    QDateTime t;
    ASSERT_TRUE(svc->GetServerTime(t));
    EXPECT_EQ(t, QDateTime(QDate(2014, 3, 5), QTime(14, 22, 7)));
    // The request is an empty GetServerTime element posted through PostData, so it carries the
    // declaration.
    EXPECT_EQ(platform.requests(kServerTimePath).first().formValue(QStringLiteral("Data")),
        kDeclaration + QStringLiteral("<GetServerTime></GetServerTime>"));

    // Not a date, or no reply: false and the value untouched.
    platform.setReply("POST", kServerTimePath, Reply::text(QStringLiteral("soon")));
    EXPECT_FALSE(svc->GetServerTime(t));
    platform.setFault(kServerTimePath, Fault::ServerError);
    EXPECT_FALSE(svc->GetServerTime(t));
    // After two failures t still holds the first parsed value, so a caller keeps the previous time
    // when a refresh fails.
    EXPECT_EQ(t, QDateTime(QDate(2014, 3, 5), QTime(14, 22, 7)));
}

// --- funLogin --------------------------------------------------------------------------------

TEST_F(RemoteCommonTest, SignInWritesTheRowParamsAndGlobals)
{
    addUser(QStringLiteral("student1"), QStringLiteral("旧名"));
    addUser(QStringLiteral("student1"), QStringLiteral("旧名2"));
    addUser(QStringLiteral("other"), QStringLiteral("别人"));
    // student1 has two rows and "other" has one; only student1's two are collapsed into one.
    passport(studentJson());

    // The spaces around the id are trimmed before it is stored, and 0 means a student signed in.
    ASSERT_EQ(svc->funLogin(QStringLiteral("  student1 "), QStringLiteral("secret"), true), 0);

    const auto mine = userRows(QStringLiteral("student1"));
    ASSERT_EQ(mine.size(), 1); // the user's rows are replaced by one
    const QVariantMap &r = mine[0];
    EXPECT_EQ(r[QStringLiteral("UserId")].toString(), QStringLiteral("student1"));
    EXPECT_EQ(r[QStringLiteral("Password")].toString(), QStringLiteral("secret"));
    EXPECT_EQ(r[QStringLiteral("RememberPassword")].toInt(), 1);
    EXPECT_EQ(r[QStringLiteral("RetId")].toInt(), 10001);
    EXPECT_EQ(r[QStringLiteral("UserRole")].toInt(), 1);
    EXPECT_EQ(r[QStringLiteral("UserName")].toString(), QStringLiteral("示例学生"));
    EXPECT_EQ(r[QStringLiteral("UserFace")].toString(), QStringLiteral("face.jpg"));
    EXPECT_EQ(r[QStringLiteral("Token")].toString(), QStringLiteral("TK-1"));
    EXPECT_EQ(r[QStringLiteral("SchoolId")].toInt(), 12);
    EXPECT_EQ(r[QStringLiteral("School")].toString(), QStringLiteral("示例中学"));
    EXPECT_EQ(r[QStringLiteral("ClassId")].toInt(), 301);
    EXPECT_TRUE(r[QStringLiteral("Sex")].isNull()); // the old row's details went with it
    EXPECT_EQ(userRows(QStringLiteral("other")).size(), 1);

    EXPECT_EQ(param(QStringLiteral("UserId")), QStringLiteral("student1"));
    EXPECT_EQ(param(QStringLiteral("UserPassword")), QStringLiteral("secret"));
    const TUserInfo u = g_UserInfo.get();
    // The global user id is not the typed id but "yz_" followed by the passport's numeric Id
    // 10001.
    EXPECT_EQ(u.g_UserId, QStringLiteral("yz_10001"));
    EXPECT_EQ(u.g_Password, QStringLiteral("secret"));
    EXPECT_EQ(u.g_school, QStringLiteral("示例中学"));
    EXPECT_EQ(u.g_UserName, QStringLiteral("示例学生"));
    EXPECT_EQ(u.g_PreGrade, 3);
    EXPECT_EQ(g_Token.get(), QStringLiteral("TK-1"));
    EXPECT_TRUE(g_LoggedIn);

    // Without "remember" the row says so.
    ASSERT_EQ(svc->funLogin(QStringLiteral("student1"), QStringLiteral("secret"), false), 0);
    // Signing in again without remember stores 0 in the single remaining row, and neither sign-in
    // shows a message box.
    EXPECT_EQ(userRows(QStringLiteral("student1")).value(0).value(QStringLiteral("RememberPassword")).toInt(), 0);
    EXPECT_TRUE(boxes.texts().isEmpty());
}

TEST_F(RemoteCommonTest, PassportQueryCarriesAnyCharacterOfNameAndPassword)
{
    passport(QStringLiteral("{\"status\":\"-2\",\"msg\":\"x\"}"));
    // The status -2 in the answer comes back unchanged as funLogin's result.
    ASSERT_EQ(svc->funLogin(QStringLiteral(" a&b+c#d%e f张 "), QStringLiteral("p&w+d #%中"), false), -2);

    const auto seen = platform.requests(QStringLiteral("/api/getlogin"));
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_TRUE(seen[0].body.isEmpty());
    // The id and password go in the query string of a POST with an empty body, the id trimmed and
    // every "&", "+", "#", "%", space and non-ASCII character percent-encoded as UTF-8, so "张"
    // becomes %E5%BC%A0 and the space %20.
    EXPECT_EQ(seen[0].rawQuery, QByteArray("uid=a%26b%2Bc%23d%25e%20f%E5%BC%A0&pwd=p%26w%2Bd%20%23%25%E4%B8%AD"));
    EXPECT_EQ(seen[0].queryValue(QStringLiteral("uid")), QStringLiteral("a&b+c#d%e f张"));
    EXPECT_EQ(seen[0].queryValue(QStringLiteral("pwd")), QStringLiteral("p&w+d #%中"));
}

TEST_F(RemoteCommonTest, EveryOtherPassportAnswerChangesNothing)
{
    addUser(QStringLiteral("student1"), QStringLiteral("旧名"));
    const QString before = param(QStringLiteral("UserPassword"));
    struct Case {
        const char *what;
        QString reply; // the whole reply text; empty: the service fails
        int expected;
    };
    // A usable answer is a JSON object wrapped in parentheses. A status text other than "0" and a
    // numeric status are returned as their number, a role other than 1 (even the text "2") gives
    // -5, and an answer that is missing, unwrapped or unparsable, has missing fields or has
    // numbers outside int gives 1; "00" also gives 1 rather than being read as 0.
    const QList<Case> cases {
        {"literal 1", QStringLiteral("1"), 1},
        {"server error", QString(), 1},
        {"wrong password", QStringLiteral("({\"status\":\"-2\",\"msg\":\"x\"})"), -2},
        {"frozen", QStringLiteral("({\"status\":\"-3\",\"msg\":\"x\"})"), -3},
        {"not activated", QStringLiteral("({\"status\":\"-4\",\"msg\":\"x\"})"), -4},
        {"numeric status", QStringLiteral("({\"status\":4})"), 4},
        {"teacher", '(' + studentJson(QStringLiteral("老师"), 2) + ')', -5},
        {"role as text",
            '(' + studentJson().replace(QStringLiteral("\"UserRole\":1"), QStringLiteral("\"UserRole\":\"2\"")) + ')',
            -5},
        // Malformed answers are "no usable answer", never an exception or a sign-in.
        {"not json", QStringLiteral("<html>error</html>"), 1},
        {"empty", QStringLiteral("()"), 1},
        {"one character", QStringLiteral("x"), 1},
        {"unwrapped", studentJson(), 1},
        {"array", QStringLiteral("([1,2])"), 1},
        {"no status", QStringLiteral("({\"msg\":{}})"), 1},
        {"status not a number", QStringLiteral("({\"status\":\"ok\"})"), 1},
        {"status 00", QStringLiteral("({\"status\":\"00\"})"), 1},
        {"no msg", QStringLiteral("({\"status\":\"0\"})"), 1},
        {"msg a text", QStringLiteral("({\"status\":\"0\",\"msg\":\"fine\"})"), 1},
        {"no role", QStringLiteral("({\"status\":\"0\",\"msg\":{\"Id\":1}})"), 1},
        {"no id", QStringLiteral("({\"status\":\"0\",\"msg\":{\"UserRole\":1}})"), 1},
        {"id not a number", QStringLiteral("({\"status\":\"0\",\"msg\":{\"UserRole\":1,\"Id\":\"x\"}})"), 1},
        // Found by fuzzing: numbers beyond int were cast regardless.
        {"role beyond int", QStringLiteral("({\"status\":\"0\",\"msg\":{\"UserRole\":1e31,\"Id\":7}})"), 1},
        {"id beyond int", QStringLiteral("({\"status\":\"0\",\"msg\":{\"UserRole\":1,\"Id\":-1e19}})"), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A null reply selects a server-error fault; otherwise the fault from an earlier case is
        // cleared before the reply is set, so the cases do not affect each other.
        if (c.reply.isNull())
            platform.setFault(QStringLiteral("/api/getlogin"), Fault::ServerError);
        else {
            platform.clearFault(QStringLiteral("/api/getlogin"));
            platform.setReply("POST", QStringLiteral("/api/getlogin"), Reply::text(c.reply));
        }
        // remember is true in every case, yet the UserPassword param must keep its earlier value,
        // which shows nothing was written.
        EXPECT_EQ(svc->funLogin(QStringLiteral("student1"), QStringLiteral("pw"), true), c.expected);
        const auto mine = userRows(QStringLiteral("student1"));
        ASSERT_EQ(mine.size(), 1);
        EXPECT_EQ(mine[0][QStringLiteral("UserName")].toString(), QStringLiteral("旧名"));
        EXPECT_EQ(param(QStringLiteral("UserPassword")), before);
        EXPECT_EQ(g_UserInfo.get().g_UserId, QString());
        EXPECT_EQ(g_Token.get(), QString());
        EXPECT_FALSE(g_LoggedIn);
    }
}

TEST_F(RemoteCommonTest, AFailedRowWriteKeepsThePreviousRow)
{
    addUser(QStringLiteral("student1"), QStringLiteral("旧名"));
    const auto before = userRows(QStringLiteral("student1"));
    // The trigger makes every UserInfo insert abort with the message "disk is full"; funLogin then
    // returns 3, the earlier row stays exactly as it was, so the delete and the insert succeed or
    // fail together, and the error goes to Exception.log.
    exec(QStringLiteral(
        "create trigger noUser before insert on UserInfo begin select raise(abort, 'disk is full'); end"));
    passport(studentJson());

    EXPECT_EQ(svc->funLogin(QStringLiteral("student1"), QStringLiteral("secret"), true), 3);

    EXPECT_EQ(userRows(QStringLiteral("student1")), before);
    EXPECT_TRUE(
        log(QStringLiteral("Exception.log")).contains(QStringLiteral(":common.CheckUser.appendUserInfo********:\r\n")));
    EXPECT_TRUE(log(QStringLiteral("Exception.log")).contains(QStringLiteral("disk is full")));
    EXPECT_EQ(param(QStringLiteral("UserId")), QString());
    EXPECT_EQ(g_UserInfo.get().g_UserId, QString());
    EXPECT_FALSE(g_LoggedIn);

    // The connection is free again: the next sign-in goes through.
    exec(QStringLiteral("drop trigger noUser"));
    // After the trigger is dropped the same call returns 0 and the stored name comes from the
    // passport answer.
    EXPECT_EQ(svc->funLogin(QStringLiteral("student1"), QStringLiteral("secret"), true), 0);
    EXPECT_EQ(userRows(QStringLiteral("student1")).value(0).value(QStringLiteral("UserName")).toString(),
        QStringLiteral("示例学生"));
}

// --- GetTableInfo ------------------------------------------------------------------------------

QString typeTableReply(const QString &result, const QString &rowsXml)
{
    // Builds the platform's XML answer: a Result element and a TypeTable holding one R element per
    // row.
    return QStringLiteral("<Info><Result>%1</Result><TypeTable>%2</TypeTable></Info>").arg(result, rowsXml);
}

QString typeRow(const QString &type, const QString &id, const QString &name, const QString &isShow)
{
    return QStringLiteral("<R><Type>%1</Type><ID>%2</ID><Name>%3</Name><isShow>%4</isShow></R>")
        .arg(type, id, name, isShow);
}

TEST_F(RemoteCommonTest, TypeTableRefreshReplacesTheTableAndTheCache)
{
    // Result " 0 " with spaces still counts as success, and "&amp;" in a name is decoded before it
    // is stored.
    const QString reply = typeTableReply(QStringLiteral(" 0 "),
        typeRow(QStringLiteral("4"), QStringLiteral("1"), QStringLiteral("O'Neil &amp; 版"), QStringLiteral("1"))
            + QStringLiteral("<R><Type>4</Type><ID>2</ID><Name>缺isShow</Name></R>")
            + typeRow(QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("语文"), QStringLiteral("1"))
            + typeRow(QStringLiteral("2"), QStringLiteral("2"), QStringLiteral("隐藏"), QStringLiteral("0")));
    platform.setReply("POST", kTypeTablePath, Reply::xml(reply));

    svc->GetTableInfo();

    EXPECT_EQ(platform.requests(kTypeTablePath).first().formValue(QStringLiteral("Data")),
        kDeclaration + QStringLiteral("Type=0"));
    // Of the three stored rows, type 4 rows are read by GetVersionName and type 2 rows by
    // GetSubjectName, by ID; the row with isShow 0 is stored but not returned by name.
    EXPECT_EQ(typeRows(), 3); // the row without isShow was skipped
    EXPECT_EQ(svc->GetVersionName(1), QStringLiteral("O'Neil & 版"));
    EXPECT_EQ(svc->GetSubjectName(1), QStringLiteral("语文"));
    EXPECT_EQ(svc->GetSubjectName(2), QString()); // not shown
    EXPECT_EQ(svc->GetVersionName(2), QString());
    // The whole reply is logged under a masked title even when the refresh succeeds.
    EXPECT_TRUE(log(QStringLiteral("GetTableInfo.log")).contains(QStringLiteral(":********:\r\n") + reply));
    EXPECT_TRUE(boxes.texts().isEmpty());
}

TEST_F(RemoteCommonTest, TypeTableStaysWhenTheRefreshFailsOrIsRefused)
{
    const int rowsBefore = typeRows();
    const QString nameBefore = svc->GetSubjectName(2);
    // The fixture's database already names subject 2, so the check that the name stays compares
    // against a real value.
    ASSERT_FALSE(nameBefore.isEmpty());
    const QString good = typeRow(QStringLiteral("2"), QStringLiteral("2"), QStringLiteral("新名"), QStringLiteral("1"));
    struct Case {
        const char *what;
        QString reply;
        QString logFile;
        QString logText;
    };
    // A Result other than 0 or a reply that is not XML is logged to GetTableInfo.log and nothing
    // changes; a missing TypeTable or a value that is not an integer raises an exception that is
    // logged and rolls the table back. The empty text for "no Result" checks only that the log
    // file has content.
    const QList<Case> cases {
        {"refused", typeTableReply(QStringLiteral("1"), good), QStringLiteral("GetTableInfo.log"),
            QStringLiteral("<Result>1</Result>")},
        {"not xml", QStringLiteral("oops"), QStringLiteral("GetTableInfo.log"), QStringLiteral("oops")},
        {"no Result", QStringLiteral("<Info><TypeTable>%1</TypeTable></Info>").arg(good),
            QStringLiteral("GetTableInfo.log"), QString()},
        {"no TypeTable", QStringLiteral("<Info><Result>0</Result></Info>"), QStringLiteral("Exception.log"),
            QStringLiteral(":GetTableInfo: ********:\r\ntypeTable表操作回滚")},
        {"bad number rolls back",
            typeTableReply(QStringLiteral("0"),
                good + typeRow(QStringLiteral("x"), QStringLiteral("1"), QStringLiteral("n"), QStringLiteral("1"))),
            QStringLiteral("Exception.log"),
            QStringLiteral(":GetTableInfo: ********:\r\n'x' is not a valid integer value")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(dir.file(QStringLiteral("log/Exception.log")));
        platform.setReply("POST", kTypeTablePath, Reply::xml(c.reply));
        svc->GetTableInfo();
        EXPECT_EQ(typeRows(), rowsBefore);
        EXPECT_EQ(svc->GetSubjectName(2), nameBefore);
        EXPECT_TRUE(log(c.logFile).contains(c.logText)) << log(c.logFile).toStdString();
    }

    // An insert the database refuses rolls back what went before it.
    exec(QStringLiteral("create trigger noType before insert on TypeTable when new.ID = 9 begin select raise(abort, "
                        "'refused row'); end"));
    platform.setReply("POST", kTypeTablePath,
        Reply::xml(typeTableReply(QStringLiteral("0"),
            good + typeRow(QStringLiteral("2"), QStringLiteral("9"), QStringLiteral("n"), QStringLiteral("1")))));
    svc->GetTableInfo();
    EXPECT_EQ(typeRows(), rowsBefore);
    EXPECT_EQ(svc->GetSubjectName(2), nameBefore);
    EXPECT_TRUE(log(QStringLiteral("Exception.log")).contains(QStringLiteral("refused row")));

    // No answer at all.
    platform.setFault(kTypeTablePath, Fault::ServerError);
    svc->GetTableInfo();
    // With no answer at all, the record has an empty body after its masked title.
    EXPECT_TRUE(log(QStringLiteral("GetTableInfo")).contains(QStringLiteral(":返回值为空！********:\r\n\r\n")));
    EXPECT_EQ(typeRows(), rowsBefore);
    EXPECT_TRUE(boxes.texts().isEmpty());
}

// --- DownloadHeadImg ------------------------------------------------------------------------------

TEST_F(RemoteCommonTest, HeadImageIsStoredWholeUnderTheUsersName)
{
    g_CurUserId.set(QStringLiteral("student1"));
    // An empty image name returns false before any request is made.
    EXPECT_FALSE(svc->DownloadHeadImg(QString()));
    EXPECT_EQ(platform.requestCount(), 0);

    platform.addFile(QStringLiteral("/UserFace/face.png"), QByteArray("PNGDATA"));
    ASSERT_TRUE(svc->DownloadHeadImg(QStringLiteral("face.png")));
    // The stored file takes the user id and the extension of the remote name, so face.png becomes
    // pic/student1.png.
    EXPECT_EQ(dir.readFile(QStringLiteral("pic/student1.png")), QByteArray("PNGDATA"));

    // A failed fetch leaves the stored photo as it was, and no half file.
    dir.writeFile(QStringLiteral("pic/student1.jpg"), QByteArray("OLD"));
    platform.setReply("GET", QStringLiteral("/UserFace/missing.jpg"), Reply::text(QStringLiteral("not found"), 404));
    platform.addFile(QStringLiteral("/UserFace/cut.jpg"), QByteArray(4000, 'x'));
    platform.setFault(QStringLiteral("/UserFace/cut.jpg"), Fault::CutOff);
    platform.setReply("GET", QStringLiteral("/UserFace/moved.jpg"), Reply::text(QStringLiteral("choose"), 300));
    // A 404, a connection cut off partway through 4000 bytes and a 300 reply each count as
    // failures: the old student1.jpg keeps its content and error.log gets the full URL.
    for (const QString &name :
        {QStringLiteral("missing.jpg"), QStringLiteral("cut.jpg"), QStringLiteral("moved.jpg")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(svc->DownloadHeadImg(name));
        EXPECT_EQ(dir.readFile(QStringLiteral("pic/student1.jpg")), QByteArray("OLD"));
        EXPECT_TRUE(log(QStringLiteral("error.log"))
                        .contains(QStringLiteral(":DownloadHeadImg********:\r\n")
                            + platform.url(QStringLiteral("/UserFace/")) + name));
    }
    // Only the two expected files remain in pic, so the failed downloads left no partial or
    // temporary file behind.
    EXPECT_EQ(QDir(dir.file(QStringLiteral("pic"))).entryList(QDir::Files),
        QStringList({QStringLiteral("student1.jpg"), QStringLiteral("student1.png")}));
}

TEST_F(RemoteCommonTest, AUserIdNeverLeadsOutOfThePhotoFolder)
{
    platform.addFile(QStringLiteral("/UserFace/face.jpg"), QByteArray("JPG"));
    // Ids containing "..", "/" or "\" are refused before any request, so no photo can be written
    // outside pic.
    for (const QString &uid :
        {QStringLiteral("../escape"), QStringLiteral("a/b"), QStringLiteral("a\\b"), QStringLiteral("..")}) {
        SCOPED_TRACE(uid.toStdString());
        g_CurUserId.set(uid);
        EXPECT_FALSE(svc->DownloadHeadImg(QStringLiteral("face.jpg")));
    }
    EXPECT_EQ(platform.requestCount(), 0);
    // escape.jpg at the top of the program folder is where "../escape" would have led.
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("escape.jpg"))));
}

} // namespace
