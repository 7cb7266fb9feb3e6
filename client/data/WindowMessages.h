#pragma once

#include "platform/win/Messages.h"

// The client's window messages, posted with lParam 0.
constexpr unsigned WM_LOGINRESULT = win::WM_USER + 100;
constexpr unsigned WM_DZXYCOMMIT = win::WM_USER + 103;
constexpr unsigned WM_WORKMESSAGE = win::WM_USER + 115;
constexpr unsigned WM_LOGINMESSAGE = win::WM_USER + 116;
constexpr unsigned WM_REFRESHHEAD = win::WM_USER + 117;
constexpr unsigned WM_REFRESHUNCOMPLETE = win::WM_USER + 118;
constexpr unsigned WM_REFRESHSHOW = win::WM_USER + 119;
// From the updater to the sibling programs.
constexpr unsigned WM_SIBLINGCLOSE = 1077;
