// The construction and destruction of the global objects of subsystems that are not built yet.

#include <fmt/format.h>

#include "title/stubs/foreign_globals.h"
#include "title/stubs/stub_journal.h"

namespace title::stubs {
void ConstructForeignGlobal(uint32_t row, const char* name) { RecordCall(fmt::format("construct {} {}", row, name)); }
void DestroyForeignGlobal(uint32_t row, const char* name) { RecordCall(fmt::format("destroy {} {}", row, name)); }
}  // namespace title::stubs
