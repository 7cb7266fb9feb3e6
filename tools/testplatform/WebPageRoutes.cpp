#include "tools/testplatform/WebPageRoutes.h"

#include "tools/testplatform/PlatformServer.h"
#include "tools/testplatform/SignInRoutes.h"

#include <QUrl>

namespace testplatform {

namespace {

Reply page(const QString &name)
{
    const QString title = name + QString::fromUtf8(kPageTitleSuffix);
    Reply r;
    r.contentType = "text/html; charset=utf-8";
    r.body = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title></head>"
                            "<body style=\"font-family: sans-serif; background: #f9fff0\"><h1>%2</h1>"
                            "<p>本页由本地测试平台提供。</p></body></html>")
                 .arg(title, name)
                 .toUtf8();
    return r;
}

// The rest of the query after "url=": the address is appended unencoded.
QString targetOf(const QByteArray &rawQuery)
{
    const int at = rawQuery.startsWith("url=") ? 0 : rawQuery.indexOf("&url=");
    if (at < 0)
        return QString();
    return QString::fromUtf8(rawQuery.mid(at + (at == 0 ? 4 : 5)));
}

} // namespace

void installWebPageRoutes(PlatformServer &server)
{
    server.setHandler(QStringLiteral("/api/WCookie"), [](const Request &r) {
        const QString target = targetOf(r.rawQuery);
        // Only addresses of this machine: a browser in a test never leaves it.
        const QUrl url(target);
        if (!url.isValid() || url.host() != QLatin1String("127.0.0.1"))
            return Reply::text(QStringLiteral("not a local address: ") + target, 400);
        return Reply::redirect(target);
    });
    server.setHandler(
        QStringLiteral("/usercenter/index"), [](const Request &) { return page(QStringLiteral("资源网")); });
    server.setHandler(
        QStringLiteral("/iframe/newclassdynamic"), [](const Request &) { return page(QStringLiteral("班级网")); });
    server.setHandler(QStringLiteral("/"), [](const Request &) { return page(QStringLiteral("名师讲堂")); });
    // One home page per sample account, under its id.
    for (const SampleAccount &a : kSampleAccounts)
        server.setHandler(
            QStringLiteral("/u/%1/MyHome").arg(a.id), [](const Request &) { return page(QStringLiteral("云空间")); });
    server.setReply("*", QStringLiteral("/GetDomain.ashx"),
        Reply::xml(QStringLiteral("<SchoolDomain><Domain>demo</Domain></SchoolDomain>")));
    server.setHandler(QStringLiteral("/demo"), [](const Request &) { return page(QStringLiteral("学校社区")); });
}

} // namespace testplatform
