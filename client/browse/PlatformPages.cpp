/*
 * Builds the platform's web addresses by appending fixed paths to the configured bases, and wraps
 * a target in the passport's web-cookie address together with the token. The school-domain lookup
 * posts an empty form to an address whose query holds the user id as a small XML document. It then
 * reads the Domain element of the reply.
 */
#include "client/browse/PlatformPages.h"

#include "client/data/CommonNet.h"
#include "client/remote/FixedSettings.h"

#include <pugixml.hpp>

namespace PlatformPages {

const char *const kWCookieAuth = "A81C07F4E6B25D90C3F718E4B0A62D5C";

QString passportPageUrl(const QString &token, const QString &target)
{
    // Neither the token nor the target is percent-encoded; both are joined in as plain text.
    return fixed::passportBase() + QStringLiteral("/api/WCookie?auth=") + QLatin1String(kWCookieAuth)
        + QStringLiteral("&token=") + token + QStringLiteral("&url=") + target;
}

QString cloudSpaceTarget(const QString &platformUserId)
{
    // mid(3) drops the first three characters, so "yz_1234" gives "/u/1234/MyHome". An id of three
    // characters or fewer leaves "/u//MyHome".
    return fixed::personalHomeBase() + QStringLiteral("/u/") + platformUserId.mid(3) + QStringLiteral("/MyHome");
}

QString classNetTarget()
{
    return fixed::classNetBase() + QStringLiteral("/iframe/newclassdynamic");
}

QString schoolSocialTarget(const QString &domain)
{
    return fixed::communityBase() + '/' + domain;
}

QString resourceSiteTarget()
{
    return fixed::resourceBase() + QStringLiteral("/usercenter/index");
}

QString readingSiteTarget()
{
    return fixed::readingBase() + QLatin1Char('/');
}

QString pageCaption(const QString &name)
{
    return QString(14, ' ') + name;
}

QString domainLookupUrl(const QString &platformUserId)
{
    return fixed::domainLookupBase() + QStringLiteral("/GetDomain.ashx?data=")
        + QStringLiteral("<SchoolDomain><UserId>") + platformUserId + QStringLiteral("</UserId></SchoolDomain>");
}

std::optional<QString> parseDomainReply(const QString &reply, QString *error)
{
    const QByteArray utf8 = reply.toUtf8();
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed
        = doc.load_buffer(utf8.constData(), size_t(utf8.size()), pugi::parse_default, pugi::encoding_utf8);
    // A reply that fails to parse, or has no root element, gives nullopt, and the error quotes at
    // most its first 200 characters.
    if (!parsed || !doc.document_element()) {
        if (error)
            *error = QStringLiteral("The school-domain reply is no XML document: ") + reply.left(200);
        return std::nullopt;
    }
    // Only a direct child of the root counts. A Domain element with no text yields an empty
    // string, not nullopt.
    const pugi::xml_node domain = doc.document_element().child("Domain");
    if (!domain) {
        if (error)
            *error = QStringLiteral("The school-domain reply has no \"Domain\" element: ") + reply.left(200);
        return std::nullopt;
    }
    return QString::fromUtf8(domain.text().get());
}

std::optional<QString> LookupSchoolDomain(const QString &platformUserId, QString *error)
{
    return parseDomainReply(PostHttpForm(domainLookupUrl(platformUserId), QString()), error);
}

} // namespace PlatformPages
