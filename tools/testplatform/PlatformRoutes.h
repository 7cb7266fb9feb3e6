#pragma once

#include <QString>

#include <memory>

namespace testplatform {

class PlatformServer;
class SoapService;

// The platform's own routes (passport, SOAP operations, form-post endpoints) with their
// canned replies, as the "testplatform" tool serves them to a running client. Each
// service adds its routes here; tests set up only what they need instead. Returns the SOAP
// service, so a test can take an operation away or wrap it.
std::shared_ptr<SoapService> installPlatformRoutes(PlatformServer &server);

} // namespace testplatform
