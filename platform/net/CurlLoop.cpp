/*
 * Runs one libcurl easy handle to an end on a caller's multi handle and reports how it ended;
 * initCurlOnce runs libcurl's global setup once across threads.
 */
#include "platform/net/CurlLoop.h"

#include <mutex>

namespace net::detail {

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

LoopOutcome driveTransfer(CURLM *multi, CURL *easy, int pollMs, const std::function<bool()> &idleExpired,
    const std::function<bool()> &abortWanted)
{
    LoopOutcome out;
    if (curl_multi_add_handle(multi, easy) != CURLM_OK)
        return out;
    out.started = true;
    for (;;) {
        int running = 0;
        // Ends once libcurl reports no running transfer; abort and idle are checked only while it
        // still runs.
        if (curl_multi_perform(multi, &running) != CURLM_OK || running == 0)
            break;
        if (abortWanted()) {
            out.aborted = true;
            break;
        }
        if (idleExpired()) {
            out.idle = true;
            break;
        }
        if (curl_multi_poll(multi, nullptr, 0, pollMs, nullptr) != CURLM_OK)
            break;
    }
    int left = 0;
    // Only a done message for this easy handle sets rc and done; other messages are read and
    // dropped.
    while (CURLMsg *m = curl_multi_info_read(multi, &left)) {
        if (m->msg == CURLMSG_DONE && m->easy_handle == easy) {
            out.rc = m->data.result;
            out.done = true;
        }
    }
    return out;
}

} // namespace net::detail
