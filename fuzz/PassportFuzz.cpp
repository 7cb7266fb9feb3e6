// The passport sign-in reply, through the whole sign-in against a local server on
// 127.0.0.1 that answers with the input (the first byte picks the HTTP status). Invariants:
// a reply that is refused or not in the service's shape signs nobody in and stores
// nothing (the user row, the remembered name and password, the token and the signed-in
// state stay as they were); an accepted sign-in comes only from a reply whose status is
// "0" for a student, and stores what it says.

#include "client/data/Global.h"
#include "fuzz/support/ClientProcess.h"
#include "fuzz/support/FuzzSupport.h"
#include "platform/db/Recordset.h"
#include "tools/testplatform/PlatformServer.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString kUser = QStringLiteral("stu1");
constexpr int kStatuses[] = {200, 200, 200, 200, 200, 200, 404, 500};

fuzz::PlatformProcess *g_process = nullptr;
QByteArray g_body;
int g_status = 200;

QString stored()
{
    return fuzz::rowsOf(g_process->cnn, QStringLiteral("select * from UserInfo order by ID"))
        + fuzz::rowsOf(g_process->cnn,
            QStringLiteral("select * from SysParams where ParamKey in ('UserId', 'UserPassword') order by ParamKey"));
}

QString state()
{
    const TUserInfo u = g_UserInfo.get();
    return QStringList {g_LoggedIn ? QStringLiteral("in") : QStringLiteral("out"), g_Token.get(), u.g_UserId,
        u.g_UserName, u.g_Password, u.g_school}
        .join(QLatin1Char('\x1f'));
}

// A number or a text that is the whole number.
bool isNumber(const QJsonValue &v, int n)
{
    if (v.isDouble())
        return v.toDouble() == n;
    bool ok = false;
    return v.isString() && v.toString().trimmed().toInt(&ok) == n && ok;
}

// What the service's reply shape allows to sign in: one extra character at each end around
// a JSON object whose status is "0" and whose user is a student.
bool mayAccept(const QString &reply)
{
    if (reply.size() < 2)
        return false;
    const QJsonDocument doc = QJsonDocument::fromJson(reply.mid(1, reply.size() - 2).toUtf8());
    if (!doc.isObject())
        return false;
    const QJsonValue status = doc.object().value(QStringLiteral("status"));
    const bool zero = (status.isString() && status.toString() == QLatin1String("0"))
        || (status.isDouble() && status.toDouble() == 0);
    const QJsonValue msg = doc.object().value(QStringLiteral("msg"));
    return zero && msg.isObject() && isNumber(msg.toObject().value(QStringLiteral("UserRole")), 1);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_process = &fuzz::startPlatformProcess([](fuzz::PlatformProcess &p) {
        p.server->setHandler(QStringLiteral("/api/getlogin"), [](const testplatform::Request &) {
            testplatform::Reply r;
            r.status = g_status;
            r.contentType = "text/plain; charset=utf-8";
            r.body = g_body;
            return r;
        });
        qputenv("CORVELLO_PLATFORM", p.server->baseUrl().toUtf8());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    g_status = kStatuses[data[0] % std::size(kStatuses)];
    g_body = fuzz::bytesOf(data + 1, size - 1);
    // The server keeps every request for tests to look at: over a long run that log alone
    // would fill the memory limit.
    g_process->server->clearLog();

    // The previous sign-in of this user.
    g_process->exec(QStringLiteral("delete from UserInfo"));
    g_process->exec(QStringLiteral("insert into UserInfo(UserId, Password, UserName, Token, RetId, UserRole) "
                                   "values(:u, 'old', '旧名', 'old-token', 3, 1)"),
        {{QStringLiteral("u"), kUser}});
    g_process->exec(QStringLiteral("delete from SysParams where ParamKey in ('UserId', 'UserPassword')"));
    g_process->exec(QStringLiteral(
        "insert into SysParams(ParamKey, ParamValue) values('UserId', 'previous'), ('UserPassword', 'old')"));
    g_LoggedIn = false;
    g_Token.set(QStringLiteral("old-token"));
    g_UserInfo.update([](TUserInfo &u) {
        u = TUserInfo();
        u.g_UserId = QStringLiteral("yz_old");
        u.g_UserName = QStringLiteral("旧名");
    });
    const QString storedBefore = stored();
    const QString stateBefore = state();

    const int result = g_process->remote->funLogin(kUser, QStringLiteral("pw"), true);
    const QString reply = g_status < 400 ? QString::fromUtf8(g_body) : QString();

    if (result != 0) {
        FUZZ_CHECK(stored() == storedBefore, QStringLiteral("a refused sign-in (%1) stored something").arg(result));
        FUZZ_CHECK(
            state() == stateBefore, QStringLiteral("a refused sign-in (%1) changed the signed-in state").arg(result));
        return 0;
    }
    FUZZ_CHECK(g_status < 400, QStringLiteral("signed in on status %1").arg(g_status));
    FUZZ_CHECK(mayAccept(reply), QStringLiteral("signed in on a reply of another shape"));
    FUZZ_CHECK(g_LoggedIn, QStringLiteral("accepted but not signed in"));
    db::Recordset rs;
    FUZZ_CHECK(rs.open(g_process->cnn, QStringLiteral("select Token, UserRole from UserInfo where UserId=:u"),
                   {{QStringLiteral("u"), kUser}})
            && rs.recordCount() == 1,
        QStringLiteral("not one user row after a sign-in"));
    rs.first();
    FUZZ_CHECK(rs.field(0).asString() == g_Token.get() && rs.field(1).asInteger() == 1,
        QStringLiteral("the stored user row differs from the sign-in"));
    return 0;
}
