#pragma once

#include <QString>
#include <optional>

// Addresses of the platform's web pages as the main window opens them. Every page goes
// through the passport's web-cookie address, which signs the browser in with the token.
namespace PlatformPages {

// The fixed value of the web-cookie address's "auth" key.
extern const char *const kWCookieAuth;

// passport + "/api/WCookie?auth=...&token=" + token + "&url=" + target; the target is
// appended as it is, not encoded, because the passport reads the rest of the query as it.
QString passportPageUrl(const QString &token, const QString &target);

// Targets. platformUserId is g_UserInfo.g_UserId ("yz_" + the passport id).
QString cloudSpaceTarget(const QString &platformUserId);
QString classNetTarget();
QString schoolSocialTarget(const QString &domain);
QString resourceSiteTarget();
QString readingSiteTarget(); // the reading site's root

// The band text of a page form: 14 blanks and the name.
QString pageCaption(const QString &name);

// The school-domain lookup: an empty form post whose query carries the identity.
QString domainLookupUrl(const QString &platformUserId);
// The text of the reply root's child "Domain"; nullopt with *error when the request failed
// or the reply is not such a document.
std::optional<QString> LookupSchoolDomain(const QString &platformUserId, QString *error);
std::optional<QString> parseDomainReply(const QString &reply, QString *error);

} // namespace PlatformPages
