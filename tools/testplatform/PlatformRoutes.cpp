#include "tools/testplatform/PlatformRoutes.h"

#include "tools/testplatform/PlatformServer.h"

namespace testplatform {

void installPlatformRoutes(PlatformServer &server)
{
    // A cheap "is it up" probe for scripts.
    server.setReply("GET", QStringLiteral("/ping"), Reply::text(QStringLiteral("pong")));
}

} // namespace testplatform
