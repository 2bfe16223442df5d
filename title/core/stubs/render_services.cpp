/*
 * Keeps the two allocator functions in file-local slots that start out null, journals each attempt
 * to set them and answers whatever is current.
 */
#include "title/core/stubs/render_services.h"

#include "title/core/stubs/stub_journal.h"

namespace title::render {
namespace {
constinit RenderAllocateFn g_allocate = nullptr;
constinit RenderFreeFn g_free = nullptr;
}  // namespace

void SetRenderAllocator(RenderAllocateFn allocate, RenderFreeFn free) {
  stubs::RecordCall("SetRenderAllocator");
  if (allocate) g_allocate = allocate;
  if (free) g_free = free;
}
RenderAllocateFn CurrentRenderAllocate() { return g_allocate; }
RenderFreeFn CurrentRenderFree() { return g_free; }
// The way back to null, since SetRenderAllocator skips null arguments.
void ResetRenderAllocatorForTest() {
  g_allocate = nullptr;
  g_free = nullptr;
}

}  // namespace title::render
