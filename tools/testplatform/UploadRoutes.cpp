#include "tools/testplatform/UploadRoutes.h"

#include "tools/testplatform/PlatformServer.h"

namespace testplatform {

void installUploadRoutes(PlatformServer &server)
{
    for (const char *path : {kUploadPath, kUploadPaperPath})
        server.setReply("POST", QString::fromLatin1(path), Reply::xml(QString::fromLatin1(kUploadAccepted)));
}

} // namespace testplatform
