#pragma once

// Internal to platform/net: whether libcurl could be opened.
#include <QString>

namespace net::detail {

// Why no transfer can run: libcurl is missing, or lacks a function this program calls (an
// older version). Empty once it loaded whole. Opens it on the first call.
QString curlUnavailable();

// A client's error when it has no libcurl to work with: "<client> unavailable", and why.
QString clientUnavailable(const QString &client);

// The library opened on the first transfer, "libcurl.so.4" unless set before it; the tests'
// stand-ins are loaded this way. The text must outlive the program.
void setCurlLibrary(const char *name);

} // namespace net::detail
