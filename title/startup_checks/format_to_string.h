// Formatting through the title's formatted-output engine into a standard string.
#pragma once

#include "title/core/base/format.h"
#include "title/startup_checks/title_memory.h"

namespace zqr::checks {

using zqr::base::FormatLiteral;

// At most 255 characters; a NUL produced by the format cuts the result there.
TitleString FormatToStdString(FormatLiteral format, ...);

}  // namespace zqr::checks
