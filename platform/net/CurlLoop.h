#pragma once

// Internal to platform/net: the transfer loop both clients share.
#include <curl/curl.h>

#include <functional>

namespace net::detail {

void initCurlOnce();

struct LoopOutcome {
    bool started = false; // the handle went onto the multi handle
    bool done = false; // libcurl finished the transfer; rc holds its result
    bool idle = false; // the caller's idle limit ran out first
    bool aborted = false; // the caller asked to stop
    CURLcode rc = CURLE_OK;
};

// Drives one easy handle on the multi handle until it finishes, stalls past the caller's
// idle check or an abort is wanted. Driving it ourselves lets limits count in milliseconds,
// which curl's own low-speed check cannot. The handle is left on the multi handle: the
// caller may still need its connection before removing it.
LoopOutcome driveTransfer(CURLM *multi, CURL *easy, int pollMs, const std::function<bool()> &idleExpired,
    const std::function<bool()> &abortWanted);

} // namespace net::detail
