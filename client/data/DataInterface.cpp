/*
 * Holds the two data-service singletons and clears them, with the session token and user, at
 * program end.
 */
#include "client/data/DataInterface.h"

#include "client/data/DM.h"

std::shared_ptr<ICommon> g_Common;
std::shared_ptr<IRemoteCommon> g_RemoteCommon;

void finalizeDataInterface()
{
    g_Common.reset();
    g_RemoteCommon.reset();
    g_Token.set({});
    g_CurUserId.set({});
    forgetLoggedDatabaseRefusals();
}
