/*
 * Builds the fixed addresses of the program's remote services. Every HTTP base goes through
 * platformUrl, so one environment variable moves them all to a test platform while each keeps its
 * path and query. The SOAP namespace and the web host name never change. The FTP host and port
 * come from a second variable written as host:port, falling back to the production host and port
 * 21.
 */
#include "client/remote/FixedSettings.h"

namespace fixed {

QString platformUrl(const QString &productionUrl)
{
    QString base = qEnvironmentVariable("CORVELLO_PLATFORM");
    if (base.isEmpty())
        return productionUrl;
    while (base.endsWith('/'))
        base.chop(1);
    // Keep everything after the production host: path and query.
    const int schemeEnd = productionUrl.indexOf(QLatin1String("://"));
    // Without "://" the search starts at 0, so the first slash anywhere in the text is taken as
    // the path start.
    const int pathStart = productionUrl.indexOf('/', schemeEnd < 0 ? 0 : schemeEnd + 3);
    return pathStart < 0 ? base : base + productionUrl.mid(pathStart);
}

QString passportBase()
{
    return platformUrl(QStringLiteral("http://passport.tavinor.example"));
}

QString soapEndpoint()
{
    return platformUrl(QStringLiteral("http://service.tavinor.example/WebService_pellwick.asmx"));
}

QString soapNamespace()
{
    return QStringLiteral("http://tempuri.org/");
}

QString domainLookupBase()
{
    return platformUrl(QStringLiteral("http://domain.tavinor.example"));
}

QString webBase()
{
    return platformUrl(QStringLiteral("http://www.tavinor.example"));
}

QString personalHomeBase()
{
    return platformUrl(QStringLiteral("http://home.tavinor.example"));
}

QString classNetBase()
{
    return platformUrl(QStringLiteral("http://class.tavinor.example"));
}

QString communityBase()
{
    return platformUrl(QStringLiteral("http://sns.tavinor.example"));
}

QString resourceBase()
{
    return platformUrl(QStringLiteral("http://res.tavinor.example"));
}

QString readingBase()
{
    return platformUrl(QStringLiteral("http://read.tavinor.example"));
}

QString webHostName()
{
    return QStringLiteral("www.tavinor.example");
}

QString ftpHost()
{
    const QString ftp = qEnvironmentVariable("CORVELLO_FTP");
    // The host is the text before the first colon, or the whole value when it has no colon.
    return ftp.isEmpty() ? QStringLiteral("ftp.tavinor.example") : ftp.section(':', 0, 0);
}

int ftpPort()
{
    const QString ftp = qEnvironmentVariable("CORVELLO_FTP");
    // The port is the text between the first and second colon. Text that is no number gives 0, and
    // a value without a colon, set or not, gives 21.
    return ftp.contains(':') ? ftp.section(':', 1, 1).toInt() : 21;
}

} // namespace fixed
