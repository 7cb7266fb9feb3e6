/*
 * Checks a TRemoteCommon client against the routes testplatform installs on the fixture's
 * platform. Each sample account should give funLogin its expected result code, and refetching the
 * type table and the courseware versions should leave their row counts unchanged. A changed
 * password should be the only one later sign-ins accept.
 */
#include "client/remote/RemoteCommon.h"
#include "tests/support/SignInFixture.h"
#include "tools/testplatform/PlatformRoutes.h"
#include "tools/testplatform/SignInRoutes.h"

using namespace signin_testing;

namespace {

// The routes the "testplatform" tool serves to a running client.
class SamplePlatformTest : public SignInFixture {
protected:
    // The fixture's SetUp runs first so that platform exists before the routes go onto it, and the
    // client is made only after the routes are in place.
    void SetUp() override
    {
        SignInFixture::SetUp();
        testplatform::installPlatformRoutes(platform);
        svc = std::make_unique<TRemoteCommon>();
    }
    void TearDown() override
    {
        // The client is dropped before the fixture's TearDown runs, so it no longer exists while
        // the fixture takes its own state down.
        svc.reset();
        SignInFixture::TearDown();
    }
    std::unique_ptr<TRemoteCommon> svc;
};

TEST_F(SamplePlatformTest, SampleAccountsGiveEachSignInResult)
{
    // The row count is taken before any call, so the later count can show that GetTableInfo leaves
    // the table at the same size.
    const int typeRows = scalar(QStringLiteral("select count(*) from TypeTable")).toInt();
    struct Case {
        const char *uid;
        const char *pwd;
        int expected;
    };
    // Each case pairs a uid and password with funLogin's expected code. The successful student
    // sign-in comes last, so the user-info checks below read that account.
    for (const Case &c :
        {Case {"teacher1", "123456", -5}, Case {"frozen1", "123456", -3}, Case {"inactive1", "123456", -4},
            Case {"student1", "wrong", -2}, Case {"nobody", "123456", -2}, Case {"student1", "123456", 0}}) {
        SCOPED_TRACE(c.uid);
        EXPECT_EQ(svc->funLogin(QString::fromUtf8(c.uid), QString::fromUtf8(c.pwd), true), c.expected);
    }
    EXPECT_EQ(g_UserInfo.get().g_UserName, QStringLiteral("示例学生"));
    EXPECT_EQ(g_UserInfo.get().g_school, QString::fromUtf8(testplatform::kSampleSchool));

    // The served type table and textbook versions are the delivered ones.
    svc->GetTableInfo();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from TypeTable")).toInt(), typeRows);
    EXPECT_EQ(svc->GetSubjectName(2), QStringLiteral("语文"));
    const int versions = scalar(QStringLiteral("select count(*) from CoursewareVersions")).toInt();
    EXPECT_EQ(svc->GetCoursewareVersions(QStringLiteral("yz_10001"), QStringLiteral("123456")), 0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from CoursewareVersions")).toInt(), versions);

    // A changed password is the one the passport takes from then on.
    EXPECT_EQ(svc->UpdatePassword(QStringLiteral("yz_10001"), QStringLiteral("wrong"), QStringLiteral("n&ew")), 1);
    EXPECT_EQ(svc->UpdatePassword(QStringLiteral("yz_10001"), QStringLiteral("123456"), QStringLiteral("n&ew")), 0);
    // After the change, the old password gets the same -2 that a wrong password or an unknown
    // account gets above.
    EXPECT_EQ(svc->funLogin(QStringLiteral("student1"), QStringLiteral("123456"), true), -2);
    EXPECT_EQ(svc->funLogin(QStringLiteral("student1"), QStringLiteral("n&ew"), true), 0);
    EXPECT_EQ(svc->UpdateStudySetInfo({}, {}, AStudySet {{7, 2, 1, 1}}), 0);
    QDateTime t;
    EXPECT_TRUE(svc->GetServerTime(t));
    EXPECT_TRUE(boxes.texts().isEmpty());
}

} // namespace
