// Public header of the render device layer and the display resources: what the rest of the title calls. The
// names not built yet are defined by the recording stand-in in title/render/stub/; a module that
// lands defines its names instead, and no caller changes.
#pragma once

#include <cstdint>
#include <vector>

#include "title/files/archive.h"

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


// --- Texture manager calls of the resource groups ---
// For each stored entry i of the directory, a texture under ids[i]; the handles go to
// `handles` (0 for compressed entries). Nothing happens unless `handles` is empty and the
// number of ids equals the number of entries.
void LoadTextureFromImage(const std::vector<uint32_t>& ids, const files::ArchiveDirectory& directory,
                          std::vector<uint32_t>& handles);
// Drops one reference of each non-null handle; a texture whose count reaches 0 is destroyed.
void ReleaseResourceTexture(const std::vector<uint32_t>& handles);

struct StubTexture {
  uint32_t id = 0;
  uint32_t references = 0;
  std::vector<uint8_t> bytes;
};
// The live texture of a handle, or null.
const StubTexture* FindStubTexture(uint32_t handle);
int LiveStubTextures();
void ResetStubTextures();

// Stores the overlay background colour word the display passes use (alpha in bits 24-31).
void SetBackgroundColorWord(uint32_t colour);

}  // namespace title::render
