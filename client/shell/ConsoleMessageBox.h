#pragma once

#include "platform/win/MessageBox.h"

// Writes every box to stderr as "caption: text" and answers OK, so a test that runs the
// program as a child process can see what it would have shown. Chosen by the environment
// variable CORVELLO_MESSAGEBOX_STDERR=1; only tests set it.
class ConsoleMessageBox final : public win::IMessageBoxBackend {
public:
    int show(const win::MessageBoxRequest &request) override;

    static bool requested();
};
