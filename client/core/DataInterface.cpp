/*
 * Creates the two shared data services at program start and, at the end, drops both and clears the
 * token and the current user id.
 */
#include "client/core/DataInterface.h"

#include "client/core/CommonService.h"
#include "client/core/RemoteCommon.h"

std::shared_ptr<ICommon> g_Common;
std::shared_ptr<IRemoteCommon> g_RemoteCommon;

void initDataInterface()
{
    g_Common = std::make_shared<TCommon>();
    g_RemoteCommon = std::make_shared<TRemoteCommon>();
}

void finalizeDataInterface()
{
    g_Common.reset();
    g_RemoteCommon.reset();
    g_Token.set({});
    g_CurUserId.set({});
}
