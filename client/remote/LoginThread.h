#pragma once

#include "platform/win/Messages.h"

#include <QString>
#include <QThread>

#include <functional>
#include <memory>

class IRemoteCommon;

// One sign-in attempt on a worker thread of its own: the passport sign-in and, unless the
// passport answered 4, the type-table refresh; then WM_LOGINRESULT with the result as wParam
// to the dialog. It touches no window, starts when created, frees itself when it ends and is
// joined at program end.
class TLoginThread final : public QThread {
    Q_OBJECT
public:
    TLoginThread(win::Handle handle, const QString &UserID, const QString &password, bool isRememer);

    // Makes the remote service an attempt uses, on the attempt's thread, so it has a database
    // connection and an HTTP client of its own; by default a new TRemoteCommon. An empty
    // function restores the default. Returns the one it replaced.
    using ServiceFactory = std::function<std::shared_ptr<IRemoteCommon>()>;
    static ServiceFactory setServiceFactory(ServiceFactory factory);

    // What Execute posts when the sign-in itself failed before giving a result.
    static constexpr int kNoResult = 1;

protected:
    void run() override;

private:
    void Execute();

    win::Handle FFormHandle;
    QString FUserID; // as typed, untrimmed
    QString Fpassword; // already lower-cased by the dialog
    bool FisRememer;
};
