#pragma once

#include <QString>

namespace testplatform {

class PlatformServer;

// The platform's own routes (passport, SOAP operations, form-post endpoints) with their
// canned replies, as the "testplatform" tool serves them to a running client. Each
// service adds its routes here; tests set up only what they need instead.
void installPlatformRoutes(PlatformServer &server);

} // namespace testplatform
