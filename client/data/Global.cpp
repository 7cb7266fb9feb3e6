/*
 * Defines the session state shared between threads, each value behind a Guarded mutex or an
 * atomic, and resetGlobals, which returns every one of them to its zero value.
 */
#include "client/data/Global.h"

Guarded<TUserInfo> g_UserInfo;
std::atomic<bool> g_LoggedIn {false};
TSynBusy g_SynBusy;
std::atomic<win::Handle> g_MainHandle {0};
std::atomic<quint8> g_CurSubject {0};
std::atomic<quint8> g_CurColumn {0};
std::atomic<qint32> g_CurVersion {0};
Guarded<QString> g_CurTitle;
Guarded<QString> g_CurCourceID;
Guarded<QString> g_CurFileId;
Guarded<QString> g_Token;
Guarded<QString> g_CurUserId;

void resetGlobals()
{
    g_UserInfo.set(TUserInfo {});
    g_LoggedIn = false;
    // Drops every busy bit at once.
    g_SynBusy.clear();
    g_MainHandle = 0;
    g_CurSubject = 0;
    g_CurColumn = 0;
    g_CurVersion = 0;
    g_CurTitle.set({});
    g_CurCourceID.set({});
    g_CurFileId.set({});
    g_Token.set({});
    g_CurUserId.set({});
}
