#pragma once

namespace testplatform {

class PlatformServer;

// Paths of the result uploads, as the delivered database's SysParams name them.
inline constexpr const char *kUploadPath = "/Interface/Upload.ashx";
inline constexpr const char *kUploadPaperPath = "/Interface/UploadPaper.ashx";

// The platform's answer that accepts an upload: a document whose root holds "0".
inline constexpr const char *kUploadAccepted = "<?xml version=\"1.0\" encoding=\"utf-8\"?><Result>0</Result>";

// The result uploads: each accepts a form whose "Data" is a well-formed XML document and
// answers any other post with status 500, as the platform fails on a document it cannot load.
void installUploadRoutes(PlatformServer &server);

} // namespace testplatform
