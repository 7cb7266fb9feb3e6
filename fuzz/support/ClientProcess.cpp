/*
 * Sets up the client's own database and, when asked, a local platform server for fuzz targets, and
 * reads query results back as text. openDeliveredDatabase comes first on both paths, and
 * startPlatformProcess builds one shared PlatformProcess on it whose parts an exit handler
 * releases in reverse order of making.
 */
#include "fuzz/support/ClientProcess.h"

#include "fuzz/support/FuzzSupport.h"
#include "platform/db/Recordset.h"

#include <cstdlib>

namespace fuzz {

namespace {
// Torn down by atexit, not by a destructor: a static would go after the application and the
// temporary folder.
PlatformProcess *g_platform = nullptr;
} // namespace

void openDeliveredDatabase(db::Connection &cnn)
{
    initProcess();
    if (!installDatabase())
        fail(__FILE__, __LINE__, QStringLiteral("the delivered database is missing"));
    if (!openProgramDatabase(cnn))
        fail(__FILE__, __LINE__, QStringLiteral("cannot open the database"));
    // A negative result from execute is the failure case, as in exec below; the message is the
    // connection's last error.
    if (cnn.execute(QStringLiteral("PRAGMA synchronous=OFF")) < 0)
        fail(__FILE__, __LINE__, cnn.lastError());
}

QString rowsOf(db::Connection &cnn, const QString &sql)
{
    db::Recordset rs;
    if (!rs.open(cnn, sql))
        fail(__FILE__, __LINE__, rs.lastError());
    QString out;
    for (rs.first(); !rs.eof(); rs.next()) {
        for (int i = 0; i < rs.fieldCount(); ++i)
            out += rs.field(i).asString() + QLatin1Char('\x1f');
        out += QLatin1Char('\n');
    }
    return out;
}

void PlatformProcess::exec(const QString &sql, const db::Params &params)
{
    if (cnn.execute(sql, params) < 0)
        fail(__FILE__, __LINE__, cnn.lastError() + QStringLiteral(": ") + sql);
}

PlatformProcess &startPlatformProcess(const std::function<void(PlatformProcess &)> &prepare)
{
    g_platform = new PlatformProcess;
    openDeliveredDatabase(g_platform->cnn);
    g_platform->server = std::make_unique<testplatform::PlatformServer>();
    if (!g_platform->server->start())
        fail(__FILE__, __LINE__, QStringLiteral("the local server does not start"));
    prepare(*g_platform);
    g_platform->dm = std::make_unique<TfrmDM>();
    g_platform->dm->con1.execute(QStringLiteral("PRAGMA synchronous=OFF"));
    g_platform->remote = std::make_unique<TRemoteCommon>();
    // Registered after initProcess and prepare registered theirs, so it runs before them, while
    // the server's routes and the temporary folder still exist.
    std::atexit([] {
        g_platform->remote.reset();
        g_platform->dm.reset();
        g_platform->cnn.close();
        g_platform->server.reset();
    });
    return *g_platform;
}

} // namespace fuzz
