// libcurl is loaded when the first transfer needs it, not at program start: it brings some
// twenty-five libraries of its own (Kerberos, LDAP, SSH, RTMP, GnuTLS) that the first window
// never uses. The clients call libcurl's functions as usual; these definitions stand in for
// them and forward to the library opened on the first call.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <QtGlobal>

#include <cstdarg>

#include <dlfcn.h>

namespace {

// The name libcurl has kept across its versions 7 and 8.
constexpr const char *kLibrary = "libcurl.so.4";

void *library()
{
    static void *const handle = [] {
        void *h = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
        if (!h)
            qFatal("%s cannot be loaded: %s", kLibrary, dlerror());
        return h;
    }();
    return handle;
}

template <typename Fn> Fn resolved(Fn, const char *name)
{
    void *symbol = dlsym(library(), name);
    if (!symbol)
        qFatal("%s has no %s", kLibrary, name);
    return reinterpret_cast<Fn>(symbol);
}

} // namespace

// Each function looks up its namesake once, on its first call.
#define CORVELLO_REAL(name) static const auto real = resolved(&name, #name)

extern "C" {

CURLcode curl_global_init(long flags)
{
    CORVELLO_REAL(curl_global_init);
    return real(flags);
}

void curl_global_cleanup()
{
    CORVELLO_REAL(curl_global_cleanup);
    real();
}

CURL *curl_easy_init()
{
    CORVELLO_REAL(curl_easy_init);
    return real();
}

void curl_easy_cleanup(CURL *curl)
{
    CORVELLO_REAL(curl_easy_cleanup);
    real(curl);
}

void curl_easy_reset(CURL *curl)
{
    CORVELLO_REAL(curl_easy_reset);
    real(curl);
}

CURLcode curl_easy_perform(CURL *curl)
{
    CORVELLO_REAL(curl_easy_perform);
    return real(curl);
}

const char *curl_easy_strerror(CURLcode code)
{
    CORVELLO_REAL(curl_easy_strerror);
    return real(code);
}

// The one argument after the option has the type the option's number range gives it.
CURLcode curl_easy_setopt(CURL *curl, CURLoption option, ...)
{
    CORVELLO_REAL(curl_easy_setopt);
    va_list args;
    va_start(args, option);
    CURLcode rc;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        rc = real(curl, option, va_arg(args, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT)
        rc = real(curl, option, va_arg(args, void *));
    else if (option < CURLOPTTYPE_OFF_T)
        rc = real(curl, option, va_arg(args, void (*)()));
    else if (option < CURLOPTTYPE_BLOB)
        rc = real(curl, option, va_arg(args, curl_off_t));
    else
        rc = real(curl, option, va_arg(args, void *));
    va_end(args);
    return rc;
}

// Every piece of information is returned through one pointer.
CURLcode curl_easy_getinfo(CURL *curl, CURLINFO info, ...)
{
    CORVELLO_REAL(curl_easy_getinfo);
    va_list args;
    va_start(args, info);
    void *out = va_arg(args, void *);
    va_end(args);
    return real(curl, info, out);
}

curl_slist *curl_slist_append(curl_slist *list, const char *text)
{
    CORVELLO_REAL(curl_slist_append);
    return real(list, text);
}

void curl_slist_free_all(curl_slist *list)
{
    CORVELLO_REAL(curl_slist_free_all);
    real(list);
}

CURLM *curl_multi_init()
{
    CORVELLO_REAL(curl_multi_init);
    return real();
}

CURLMcode curl_multi_cleanup(CURLM *multi)
{
    CORVELLO_REAL(curl_multi_cleanup);
    return real(multi);
}

CURLMcode curl_multi_add_handle(CURLM *multi, CURL *curl)
{
    CORVELLO_REAL(curl_multi_add_handle);
    return real(multi, curl);
}

CURLMcode curl_multi_remove_handle(CURLM *multi, CURL *curl)
{
    CORVELLO_REAL(curl_multi_remove_handle);
    return real(multi, curl);
}

CURLMcode curl_multi_perform(CURLM *multi, int *running)
{
    CORVELLO_REAL(curl_multi_perform);
    return real(multi, running);
}

CURLMcode curl_multi_poll(CURLM *multi, curl_waitfd extra[], unsigned int count, int timeoutMs, int *ready)
{
    CORVELLO_REAL(curl_multi_poll);
    return real(multi, extra, count, timeoutMs, ready);
}

CURLMsg *curl_multi_info_read(CURLM *multi, int *queued)
{
    CORVELLO_REAL(curl_multi_info_read);
    return real(multi, queued);
}

} // extern "C"
