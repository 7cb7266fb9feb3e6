#pragma once

#include <QString>

namespace testplatform {

class PlatformServer;
class SoapService;

// The sample accounts of the local platform. student1 is a student who can sign in; the
// others give the passport's refusals.
struct SampleAccount {
    const char *uid;
    const char *password; // as the client sends it: lower case
    int status; // the passport's "status"; 0 accepts
    int role; // 1 student
    int id;
    const char *name;
};
inline constexpr SampleAccount kSampleAccounts[] = {
    {"student1", "123456", 0, 1, 10001, "示例学生"},
    {"teacher1", "123456", 0, 2, 20001, "示例老师"},
    {"frozen1", "123456", -3, 1, 10002, "冻结学生"},
    {"inactive1", "123456", -4, 1, 10003, "未激活学生"},
};
inline constexpr const char *kSampleSchool = "示例中学";

// Paths of the form posts, as the delivered database's SysParams name them.
inline constexpr const char *kServerTimePath = "/Interface/GetServerTime.ashx";
inline constexpr const char *kTypeTablePath = "/Interface/GetParamTableInfo.ashx";
inline constexpr const char *kPassportPath = "/api/getlogin";

// The passport sign-in, the server time and type-table posts, and the SOAP account
// operations (GetCoursewareVersionsInfo, UpdatePassWord, UpdateSubVersion, UpdateUserInfo).
// The type table and the textbook versions served are those of the delivered database; a
// password changed through UpdatePassWord holds for this server's passport from then on.
void installSignInRoutes(PlatformServer &server, SoapService &soap);

} // namespace testplatform
