#pragma once

// The process of a target that runs the client against its own database: the program
// folder with a copy of the delivered database and, for the targets that talk to the
// platform, a local platform server on 127.0.0.1 with the data module and the remote calls.

#include "client/data/DM.h"
#include "client/remote/RemoteCommon.h"
#include "platform/db/Connection.h"
#include "tools/testplatform/PlatformServer.h"

#include <QString>

#include <functional>
#include <memory>

namespace fuzz {

// Once per process: the program folder (initProcess) with a copy of the delivered database,
// opened on cnn. Nothing has to outlive the process, so writes are not synced.
void openDeliveredDatabase(db::Connection &cnn);

// The rows of a query as text, a line a row, to compare a table before and after a run.
QString rowsOf(db::Connection &cnn, const QString &sql);

struct PlatformProcess {
    std::unique_ptr<testplatform::PlatformServer> server;
    std::unique_ptr<TfrmDM> dm;
    std::unique_ptr<TRemoteCommon> remote;
    db::Connection cnn;

    // A statement of the target's own fixture: failing is a finding.
    void exec(const QString &sql, const db::Params &params = {});
};

// Once per process: the delivered database open on cnn and the server running. prepare
// routes the server and points the settings at it before the data module and the remote
// calls are made. All of it is torn down at exit, before what prepare registered with atexit.
PlatformProcess &startPlatformProcess(const std::function<void(PlatformProcess &)> &prepare);

} // namespace fuzz
