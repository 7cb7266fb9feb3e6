#pragma once

namespace testplatform {

class PlatformServer;

// The platform's web pages as the client's page forms open them: the passport's web-cookie
// address, which sends the browser on to its "url", and one small page per target.
void installWebPageRoutes(PlatformServer &server);

// The page title the sample pages carry: "<name> - 示例平台".
inline constexpr const char *kPageTitleSuffix = " - 示例平台";

} // namespace testplatform
