#include "tools/testplatform/UploadRoutes.h"

#include "tools/testplatform/PlatformServer.h"
#include "tools/testplatform/WellFormed.h"

namespace testplatform {

void installUploadRoutes(PlatformServer &server)
{
    for (const char *path : {kUploadPath, kUploadPaperPath}) {
        server.setHandler(QString::fromLatin1(path), [](const Request &request) {
            // The platform loads the posted document before it reads a value; one it cannot
            // load fails there, with the server's error page and nothing stored.
            const QString error = wellFormedError(request.formValue(QStringLiteral("Data")));
            if (!error.isEmpty())
                return Reply::text(QStringLiteral("the upload is no XML document: ") + error, 500);
            return Reply::xml(QString::fromLatin1(kUploadAccepted));
        });
    }
}

} // namespace testplatform
