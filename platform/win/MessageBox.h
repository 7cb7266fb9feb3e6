#pragma once

#include "platform/win/Messages.h"

#include <QString>

namespace win {

enum class MbIcon { None, Information, Warning, Error, Question };
enum class MbButtons { Ok, OkCancel, YesNo, YesNoCancel };
// Results are the usual message-box numbers, which ShowInfoBox and ShowWarningBox answer.
enum MbResult { IdOk = 1, IdCancel = 2, IdYes = 6, IdNo = 7 };

struct MessageBoxRequest {
    QString text;
    QString caption;
    MbIcon icon = MbIcon::None;
    MbButtons buttons = MbButtons::Ok;
    // The window the box belongs to and is centred on; 0: the active window.
    Handle owner = 0;
};

// What actually shows a box: Qt message boxes in the program, a recorder in tests.
class IMessageBoxBackend {
public:
    virtual ~IMessageBoxBackend() = default;
    virtual int show(const MessageBoxRequest &request) = 0;
};

// What a box nobody answers gives: OK, or the choice that leaves things as they are (No, or
// Cancel where there is one). A box shown once the system asked the program to stop gives
// it at once, and a box that is open when the stop comes gives the same.
int unansweredResult(MbButtons buttons);

// Installs the backend (the caller keeps ownership); nullptr leaves boxes unanswered (IdOk).
void setMessageBoxBackend(IMessageBoxBackend *backend);

// Shows a modal box and returns the button pressed. From a worker thread the call blocks
// until the GUI thread has shown and closed the box.
int messageBox(const MessageBoxRequest &request);

// A plain box (OK, no icon) captioned with the application title, as start-up and database
// failures are shown.
int appMessageBox(const QString &text);

} // namespace win
