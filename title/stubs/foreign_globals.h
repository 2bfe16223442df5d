// Stand-in for the construction and destruction of the global objects that belong to
// subsystems not built yet (their rows of the title's initialiser table). Recording stub:
// journal "construct <row> <name>" and "destroy <row> <name>".
#pragma once

#include <cstdint>

namespace title::stubs {

void ConstructForeignGlobal(uint32_t row, const char* name);
void DestroyForeignGlobal(uint32_t row, const char* name);

}  // namespace title::stubs
