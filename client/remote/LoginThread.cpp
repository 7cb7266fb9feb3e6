/*
 * Runs one sign-in on a worker thread of its own and reports to the dialog by a posted message.
 * The remote service comes from a replaceable factory held in a mutex-guarded global, and is a new
 * TRemoteCommon when none is set. Whatever happens, including an exception, exactly one
 * WM_LOGINRESULT is posted with the result as wParam.
 */
#include "client/remote/LoginThread.h"

#include "client/data/DataInterface.h"
#include "client/data/WindowMessages.h"
#include "client/remote/RemoteCommon.h"
#include "platform/db/Connection.h"
#include "platform/win/WorkerThreads.h"

#include <QMutex>

namespace {

QMutex g_factoryMutex;
// Shared by every sign-in thread; g_factoryMutex guards both reading and replacing it.
TLoginThread::ServiceFactory g_factory;

std::shared_ptr<IRemoteCommon> makeService()
{
    // Copied under the lock and called outside it, so a slow factory does not hold the lock and a
    // replacement made meanwhile does not change the running call.
    TLoginThread::ServiceFactory factory;
    {
        QMutexLocker lock(&g_factoryMutex);
        factory = g_factory;
    }
    if (factory)
        return factory();
    return std::make_shared<TRemoteCommon>();
}

} // namespace

TLoginThread::TLoginThread(win::Handle handle, const QString &UserID, const QString &password, bool isRememer)
    : FFormHandle(handle), FUserID(UserID), Fpassword(password), FisRememer(isRememer)
{
    // The thread deletes itself once run returns, and starts from the constructor, so all the
    // fields are already set when Execute reads them.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    win::trackWorker(this);
    start();
}

TLoginThread::ServiceFactory TLoginThread::setServiceFactory(ServiceFactory factory)
{
    QMutexLocker lock(&g_factoryMutex);
    // The replaced factory is handed back so a caller can put it back later.
    ServiceFactory previous = std::move(g_factory);
    g_factory = std::move(factory);
    return previous;
}

void TLoginThread::run()
{
    // A stop ends its waits for the file: a sign-in cut short is only done again.
    const db::WaitsEndOnCall holdsNoStudentWork;
    Execute();
}

void TLoginThread::Execute()
{
    // Stays kNoResult when the factory gives no service or throws before funLogin returns. A throw
    // from GetTableInfo keeps the result funLogin gave.
    int r = kNoResult;
    try {
        const std::shared_ptr<IRemoteCommon> service = makeService();
        if (service) {
            r = service->funLogin(FUserID, Fpassword, FisRememer);
            if (r != 4)
                service->GetTableInfo();
        }
    } catch (...) {
        // The dialog must hear back whatever happened; r is what is known by now.
    }
    // Cast through qintptr so a negative result such as -5 survives in wParam and reads back as
    // the same int.
    win::postMessage(FFormHandle, WM_LOGINRESULT, static_cast<quintptr>(static_cast<qintptr>(r)), 0);
}
