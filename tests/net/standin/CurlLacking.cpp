// A libcurl of an older kind: every function the client calls but curl_multi_poll. None of
// them may ever run, since a library that lacks one is not used at all.
#include <cstdlib>

#define STANDIN(name)                                                                                                  \
    extern "C" void name();                                                                                            \
    extern "C" void name()                                                                                             \
    {                                                                                                                  \
        std::abort();                                                                                                  \
    }

STANDIN(curl_global_init)
STANDIN(curl_global_cleanup)
STANDIN(curl_easy_init)
STANDIN(curl_easy_cleanup)
STANDIN(curl_easy_reset)
STANDIN(curl_easy_perform)
STANDIN(curl_easy_strerror)
STANDIN(curl_easy_setopt)
STANDIN(curl_easy_getinfo)
STANDIN(curl_slist_append)
STANDIN(curl_slist_free_all)
STANDIN(curl_multi_init)
STANDIN(curl_multi_cleanup)
STANDIN(curl_multi_add_handle)
STANDIN(curl_multi_remove_handle)
STANDIN(curl_multi_perform)
STANDIN(curl_multi_info_read)
