#include "client/shell/SignInFlow.h"

#include "client/shell/MainFormSeams.h"
#include "client/shell/Register.h"
#include "client/widgets/Login.h"

void installSignInFlow()
{
    // Created without owner, shown modally and freed by the main window.
    mainFormSeams().createLoginDialog = [] { return std::make_unique<TFrmLogin>(); };
    // The sign-up page: without owner, modal, freed when it closes.
    TFrmLogin::setRegisterPageOpener([](QWidget *) {
        TFrmRegister form;
        form.exec();
    });
}
