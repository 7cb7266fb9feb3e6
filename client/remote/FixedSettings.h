#pragma once

#include <QString>

// The addresses the program fixes, in one place. CORVELLO_PLATFORM (a base URL such as
// http://127.0.0.1:8123) points every fixed HTTP address at a local test platform, keeping
// its path; CORVELLO_FTP (host:port) does the same for the FTP server. The addresses kept in
// SysParams stay in the database.
namespace fixed {

// Puts an address on the test platform when CORVELLO_PLATFORM is set.
QString platformUrl(const QString &productionUrl);

QString passportBase(); // sign-in and web-cookie service
QString soapEndpoint(); // the platform's SOAP service
QString soapNamespace(); // its target namespace
QString domainLookupBase(); // school-domain lookup service
QString webBase(); // the platform's web pages
QString personalHomeBase(); // students' personal home pages (cloud space)
QString classNetBase(); // class sites
QString communityBase(); // school communities
QString resourceBase(); // the resource site
QString readingBase(); // the reading resource site
// The host name of the platform's web site (no scheme): it also names the site's folder on
// the FTP server, so it never follows CORVELLO_PLATFORM.
QString webHostName();

QString ftpHost();
int ftpPort();

} // namespace fixed
