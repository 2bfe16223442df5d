// Formatting through the title's formatted-output engine into a standard string.
#pragma once

#include "title/base/format.h"
#include "title/startup_checks/title_memory.h"

namespace title::startup_checks {

using title::base::FormatLiteral;

// At most 255 characters; a NUL produced by the format cuts the result there.
TitleString FormatToStdString(FormatLiteral format, ...);

}  // namespace title::startup_checks
