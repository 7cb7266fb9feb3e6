#pragma once

#include <QString>

namespace testplatform {

// Why text is no well-formed XML 1.0 document; empty when it is one. A conforming parser, as
// the platform's is: pugixml lets a bare "&" and control characters through.
QString wellFormedError(const QString &text);

} // namespace testplatform
