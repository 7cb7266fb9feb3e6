#include "tools/testplatform/PlatformRoutes.h"

#include "tools/testplatform/PlatformServer.h"
#include "tools/testplatform/SignInRoutes.h"
#include "tools/testplatform/SoapService.h"

namespace testplatform {

void installPlatformRoutes(PlatformServer &server)
{
    // A cheap "is it up" probe for scripts.
    server.setReply("GET", QStringLiteral("/ping"), Reply::text(QStringLiteral("pong")));

    // One SOAP service for every operation; each part of the platform registers its own.
    const std::shared_ptr<SoapService> soap = SoapService::install(server);
    installSignInRoutes(server, *soap);
}

} // namespace testplatform
