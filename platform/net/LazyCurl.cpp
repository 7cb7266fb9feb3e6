// libcurl is loaded when the first transfer needs it, not at program start: it brings some
// twenty-five libraries of its own (Kerberos, LDAP, SSH, RTMP, GnuTLS) that the first window
// never uses. The clients call libcurl's functions as usual; these definitions stand in for
// them and forward to the library opened on the first call.
//
// Every function is looked up at that first load. A library that is missing, or lacks any one
// of them, is not used at all: each call then fails the way libcurl reports a failure (no
// handle, an error code), so every transfer fails with the reason and the program goes on.
#include "platform/net/LazyCurl.h"

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <QStringList>
#include <QtGlobal>

#include <atomic>
#include <cstdarg>

#include <dlfcn.h>

// The functions the clients call, each looked up by its own name.
#define CORVELLO_CURL_FUNCTIONS(X)                                                                                     \
    X(curl_global_init)                                                                                                \
    X(curl_global_cleanup)                                                                                             \
    X(curl_easy_init)                                                                                                  \
    X(curl_easy_cleanup)                                                                                               \
    X(curl_easy_reset)                                                                                                 \
    X(curl_easy_perform)                                                                                               \
    X(curl_easy_strerror)                                                                                              \
    X(curl_easy_setopt)                                                                                                \
    X(curl_easy_getinfo)                                                                                               \
    X(curl_slist_append)                                                                                               \
    X(curl_slist_free_all)                                                                                             \
    X(curl_multi_init)                                                                                                 \
    X(curl_multi_cleanup)                                                                                              \
    X(curl_multi_add_handle)                                                                                           \
    X(curl_multi_remove_handle)                                                                                        \
    X(curl_multi_perform)                                                                                              \
    X(curl_multi_poll)                                                                                                 \
    X(curl_multi_info_read)

namespace {

// The name libcurl has kept across its versions 7 and 8.
std::atomic<const char *> g_library {"libcurl.so.4"};

struct Api {
#define CORVELLO_POINTER(name) decltype(&::name) name = nullptr;
    CORVELLO_CURL_FUNCTIONS(CORVELLO_POINTER)
#undef CORVELLO_POINTER
};

struct Loaded {
    Api api;
    bool whole = false;
    QString error; // why it is not used
};

Loaded load()
{
    Loaded l;
    const char *name = g_library.load();
    void *handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *why = dlerror();
        l.error
            = QStringLiteral("%1 cannot be loaded: %2").arg(QString::fromLocal8Bit(name), QString::fromLocal8Bit(why));
    } else {
        QStringList missing;
#define CORVELLO_RESOLVE(fn)                                                                                           \
    l.api.fn = reinterpret_cast<decltype(l.api.fn)>(dlsym(handle, #fn));                                               \
    if (!l.api.fn)                                                                                                     \
        missing << QStringLiteral(#fn);
        CORVELLO_CURL_FUNCTIONS(CORVELLO_RESOLVE)
#undef CORVELLO_RESOLVE
        if (missing.isEmpty()) {
            l.whole = true;
            return l;
        }
        l.api = {};
        dlclose(handle);
        l.error = QStringLiteral("%1 has no %2").arg(QString::fromLocal8Bit(name), missing.join(QStringLiteral(", ")));
    }
    qWarning("no transfer can run: %s", qUtf8Printable(l.error));
    return l;
}

const Loaded &loaded()
{
    static const Loaded l = load();
    return l;
}

// The library's functions; nullptr when it is not used.
const Api *api()
{
    const Loaded &l = loaded();
    return l.whole ? &l.api : nullptr;
}

} // namespace

namespace net::detail {

QString curlUnavailable()
{
    return loaded().error;
}

QString clientUnavailable(const QString &client)
{
    const QString why = curlUnavailable();
    const QString text = client + QStringLiteral(" unavailable");
    return why.isEmpty() ? text : text + QStringLiteral(": ") + why;
}

void setCurlLibrary(const char *name)
{
    g_library.store(name);
}

} // namespace net::detail

extern "C" {

CURLcode curl_global_init(long flags)
{
    const Api *a = api();
    return a ? a->curl_global_init(flags) : CURLE_FAILED_INIT;
}

void curl_global_cleanup()
{
    if (const Api *a = api())
        a->curl_global_cleanup();
}

CURL *curl_easy_init()
{
    const Api *a = api();
    return a ? a->curl_easy_init() : nullptr;
}

void curl_easy_cleanup(CURL *curl)
{
    if (const Api *a = api())
        a->curl_easy_cleanup(curl);
}

void curl_easy_reset(CURL *curl)
{
    if (const Api *a = api())
        a->curl_easy_reset(curl);
}

CURLcode curl_easy_perform(CURL *curl)
{
    const Api *a = api();
    return a ? a->curl_easy_perform(curl) : CURLE_FAILED_INIT;
}

const char *curl_easy_strerror(CURLcode code)
{
    const Api *a = api();
    return a ? a->curl_easy_strerror(code) : "libcurl is not available";
}

// The one argument after the option has the type the option's number range gives it.
CURLcode curl_easy_setopt(CURL *curl, CURLoption option, ...)
{
    const Api *a = api();
    if (!a)
        return CURLE_FAILED_INIT;
    const auto real = a->curl_easy_setopt;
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
    const Api *a = api();
    if (!a)
        return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    void *out = va_arg(args, void *);
    va_end(args);
    return a->curl_easy_getinfo(curl, info, out);
}

curl_slist *curl_slist_append(curl_slist *list, const char *text)
{
    const Api *a = api();
    return a ? a->curl_slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist *list)
{
    if (const Api *a = api())
        a->curl_slist_free_all(list);
}

CURLM *curl_multi_init()
{
    const Api *a = api();
    return a ? a->curl_multi_init() : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM *multi)
{
    const Api *a = api();
    return a ? a->curl_multi_cleanup(multi) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_add_handle(CURLM *multi, CURL *curl)
{
    const Api *a = api();
    return a ? a->curl_multi_add_handle(multi, curl) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_remove_handle(CURLM *multi, CURL *curl)
{
    const Api *a = api();
    return a ? a->curl_multi_remove_handle(multi, curl) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_perform(CURLM *multi, int *running)
{
    const Api *a = api();
    return a ? a->curl_multi_perform(multi, running) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_poll(CURLM *multi, curl_waitfd extra[], unsigned int count, int timeoutMs, int *ready)
{
    const Api *a = api();
    return a ? a->curl_multi_poll(multi, extra, count, timeoutMs, ready) : CURLM_BAD_HANDLE;
}

CURLMsg *curl_multi_info_read(CURLM *multi, int *queued)
{
    const Api *a = api();
    return a ? a->curl_multi_info_read(multi, queued) : nullptr;
}

} // extern "C"
