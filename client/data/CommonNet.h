#pragma once

#include "platform/net/HttpClient.h"

#include <QByteArray>
#include <QString>

#include <functional>

// The network routines of the common unit: the HTTP form post and the network check.

// Form post of ABody to AUrl; the reply body as UTF-8 text, or "1" on any failure
// (no connection, no data within the idle limit, a status of 400 or more, a cut-off
// reply). "Parameters.txt" beside the program holds the body of the last post.
QString PostHttpForm(const QString &AUrl, const QString &ABody);

// The body of a form post as the client's HTTP component encoded it: the body is one form
// line, split at its first "="; the name before it goes unchanged, the value is encoded
// byte by byte from UTF-8: letters, digits and "*-._" stay, a space becomes "+", every
// other byte becomes "%" and two upper-case hex digits (a CR LF pair so "%0D%0A"). A line
// without "=" goes unchanged. Control bytes and spaces at either end of the result are
// trimmed. So
//   Data=<?xml version="1.0" encoding="utf-8"?><a>x y</a>
// goes on the wire as
//   Data=%3C%3Fxml+version%3D%221.0%22+encoding%3D%22utf-8%22%3F%3E%3Ca%3Ex+y%3C%2Fa%3E
QByteArray encodeFormBody(const QString &body);

// Posts body exactly as given with "Content-Type: application/x-www-form-urlencoded",
// redirects followed, on the calling thread's HTTP client, with the form posts' idle limit.
// The shared path of PostHttpForm and of the data layer's posts of ready-encoded XML.
net::HttpResponse postFormBody(const QString &url, const QByteArray &body);

// The idle-read limit of the form posts: 30000 ms. Tests shorten it; it applies to every
// thread.
int formPostIdleTimeoutMs();
void setFormPostIdleTimeoutMs(int ms);

// The machine's connection state. Both routines ask one check: by default an interface
// that is up, is not the loopback and has an address; tests inject their own.
bool IsInternetStateConnected();
bool IsInternetConnected();
// True only when both of the above are.
bool CheckNetworkAvailable();

using NetworkCheck = std::function<bool()>;
// An empty check restores the default.
void setNetworkCheck(NetworkCheck check);
// The default check: an interface that is up and running, not the loopback, with an IPv4 or
// IPv6 address.
bool hasUsableNetworkInterface();
