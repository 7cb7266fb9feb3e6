#pragma once

namespace testplatform {

class PlatformServer;
class SoapService;

// The sample material of the download cycle besides courseware: two papers composed from
// the sample question files, a homework pointing to a sample courseware, a reading item
// with an attachment (a GBK-encoded name), a class notice, and a teacher's answer with a
// picture for student1. Everything was published shortly before the server started (but
// today), and each list holds only what is newer than the request's window, so a client
// stores it in its first cycle and is not handed it again.
void installDownloadStepRoutes(PlatformServer &server, SoapService &soap);

} // namespace testplatform
