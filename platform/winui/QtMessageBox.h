#pragma once

#include "platform/win/MessageBox.h"

namespace winui {

// Shows the boxes as Qt message boxes over their owner, or the active window without one.
class QtMessageBox final : public win::IMessageBoxBackend {
public:
    int show(const win::MessageBoxRequest &request) override;
};

} // namespace winui
