#include "title/core/base/base_memory.h"

#include <new>

namespace zqr::base {

// Served by the C++ heap until the title's own heaps take these requests.
void* AllocateBaseMemory(size_t size) { return ::operator new(size); }

void FreeBaseMemory(void* block, size_t /*size*/) { ::operator delete(block); }

}  // namespace zqr::base
