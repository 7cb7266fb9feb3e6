#include "client/shell/SignInFlow.h"

#include "client/widgets/Login.h"
#include "client/shell/MainFormSeams.h"

void installSignInFlow()
{
    // Created without owner, shown modally and freed by the main window.
    mainFormSeams().createLoginDialog = [] { return std::make_unique<TFrmLogin>(); };
}
