// Stand-in for the render device layer's services that the core calls (recording stub; the
// render layer's own public header replaces this when it lands).
#pragma once

#include <cstdint>

namespace title::render {

using RenderAllocateFn = uint32_t (*)(uint32_t size);
using RenderFreeFn = void (*)(uint32_t address);

// Stores each function into the render layer's allocator slots when it is not null.
void SetRenderAllocator(RenderAllocateFn allocate, RenderFreeFn free);
RenderAllocateFn CurrentRenderAllocate();
RenderFreeFn CurrentRenderFree();
void ResetRenderAllocatorForTest();

}  // namespace title::render
