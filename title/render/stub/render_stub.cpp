// Recording stand-in: each call is recorded in the stub journal; polls and queries answer
// from the scripted results (default: done / nothing). The real module replaces this file.

#include <fmt/format.h>

#include "title/render/render.h"
#include "title/stubs/stub_journal.h"

#define ZQR_STUB(name) \
  void name() { ::title::stubs::RecordCall(#name); }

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
void ResetRenderAllocatorForTest() {
  g_allocate = nullptr;
  g_free = nullptr;
}

ZQR_STUB(CreateRenderDevice)
ZQR_STUB(BuildFixedFunctionShaders)
void SetClearColor(float r, float g, float b, float a) {
  stubs::RecordCall(fmt::format("SetClearColor {} {} {} {}", r, g, b, a));
}
void ClearRenderBuffers(uint32_t mask) { stubs::RecordCall(fmt::format("ClearRenderBuffers {:#x}", mask)); }
ZQR_STUB(PresentRenderFrame)
void SetVideoModes(int32_t a, int32_t b) { stubs::RecordCall(fmt::format("SetVideoModes {} {}", a, b)); }
ZQR_STUB(EnterSharedDeviceMode)
ZQR_STUB(LeaveSharedDeviceMode)
ZQR_STUB(InitShaderSetState)
ZQR_STUB(LoadShaderSet)
ZQR_STUB(CreateTextureManager)
ZQR_STUB(DestroyTextureManager)
ZQR_STUB(CreateDisplaySingleton)
ZQR_STUB(DestroyDisplaySingleton)
ZQR_STUB(DrawDisplayPasses)

void SetBackgroundColorWord(uint32_t colour) { stubs::RecordCall(fmt::format("SetBackgroundColorWord {:#010x}", colour)); }

}  // namespace title::render
