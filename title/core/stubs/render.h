// Stand-in for the render device layer and the display resources (subsystems 10 and 11):
// the services the core calls. Recording stub; the render layer's public header replaces it.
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

void CreateRenderDevice();
void BuildFixedFunctionShaders();
void SetClearColor(float red, float green, float blue, float alpha);
void ClearRenderBuffers(uint32_t mask);
void PresentRenderFrame();
void SetVideoModes(int32_t first_index, int32_t second_index);
void EnterSharedDeviceMode();
void LeaveSharedDeviceMode();
// Subsystem 11.
void InitShaderSetState();
void LoadShaderSet();
void CreateTextureManager();
void DestroyTextureManager();
void CreateDisplaySingleton();
void DestroyDisplaySingleton();
void DrawDisplayPasses();

}  // namespace title::render
