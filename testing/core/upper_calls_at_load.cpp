// For test programs whose fixtures build an area's objects without the title's start: every
// area's tables of calls up are filled when the test program is loaded, as the title's process
// entry fills them before its first global object (title::core::InstallUpperCalls). Test code
// only; the title's own code fills nothing at load.
#include "title/core/app/app.h"

namespace {
[[maybe_unused]] const bool g_upper_calls_installed = (title::core::InstallUpperCalls(), true);
}  // namespace
