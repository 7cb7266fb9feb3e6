#pragma once

#include "tools/testplatform/PlatformServer.h"

namespace testing_support {

// The local test platform for one test: an HTTP server on 127.0.0.1 at a free port, started
// by the constructor and stopped (threads joined) by the destructor. Set up routes and
// faults, point the code under test at baseUrl(), then read the request log:
//
//   TestPlatform platform;
//   platform.setReply("POST", "/api/getlogin", testplatform::Reply::text("x{...}x"));
//   platform.setFault("/slow.ashx", testplatform::Fault::Stall);
//   ... platform.requests("/api/getlogin").first().rawQuery ...
class TestPlatform : public testplatform::PlatformServer {
public:
    TestPlatform();
    ~TestPlatform() override;
};

// A port on 127.0.0.1 where nothing listens (bound and released again), for tests of a
// refused connection.
int unusedLocalPort();

} // namespace testing_support
