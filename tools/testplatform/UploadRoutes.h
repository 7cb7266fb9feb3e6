#pragma once

namespace testplatform {

class PlatformServer;

// Paths of the result uploads, as the delivered database's SysParams name them.
inline constexpr const char *kUploadPath = "/Interface/Upload.ashx";
inline constexpr const char *kUploadPaperPath = "/Interface/UploadPaper.ashx";

// The platform's answer that accepts an upload: a document whose root holds "0".
inline constexpr const char *kUploadAccepted = "<?xml version=\"1.0\" encoding=\"utf-8\"?><Result>0</Result>";

// The result uploads, each accepting whatever is posted.
void installUploadRoutes(PlatformServer &server);

} // namespace testplatform
