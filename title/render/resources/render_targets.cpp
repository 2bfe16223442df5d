// Render-target records: colour and depth surface textures with one framebuffer per level,
// and the display's render-target set.
#include "title/render/resources/render_targets.h"

#include <new>

#include "rex/app/app.h"
#include "title/memory/memory.h"
#include "title/render/render_log.h"
#include "title/render/resources/resources_constants.h"
#include "title/render/resources/texture_manager.h"

namespace title::render {
namespace {

constinit uint32_t g_surface_counter = 0;

// The set lives in static storage, built by the first GetRenderTargetSet and taken down by the
// exit function it registers.
alignas(RenderTargetSet) constinit unsigned char g_set_storage[sizeof(RenderTargetSet)] = {};
constinit RenderTargetSet* g_set = nullptr;

void ExitRenderTargetSet() {
  if (g_set == nullptr) return;
  ReleaseRenderTargetSet(g_set);
  g_set->~RenderTargetSet();  // the record's destructor releases (nothing is left)
  g_set = nullptr;
}

// A surface texture of the next key; null when none could be made.
TextureRecord* CreateSurfaceTexture(uint32_t format, int32_t width, int32_t height) {
  TextureRecord* texture = CreateTexture(kRenderSurfaceKeyBase | g_surface_counter, format, width, height, nullptr, 0);
  if (texture != nullptr) ++g_surface_counter;
  return texture;
}

}  // namespace

uint32_t& RenderSurfaceCounter() { return g_surface_counter; }

// --- the record -------------------------------------------------------------------------------

RenderTargetRecord::~RenderTargetRecord() { ReleaseRenderTargets(this); }

RenderTargetRecord* ConstructRenderTargetRecord(void* memory) { return ::new (memory) RenderTargetRecord(); }

void DestroyRenderTargetRecord(RenderTargetRecord* record) {
  if (record != nullptr) record->~RenderTargetRecord();
}

RenderTargetRecord* DeleteRenderTargetRecord(RenderTargetRecord* record, uint32_t flags) {
  if (record == nullptr) return nullptr;
  if (flags & 1) {
    memory::TitleDelete(record);
  } else {
    DestroyRenderTargetRecord(record);
  }
  return record;
}

int32_t CreateRenderSurface(RenderTargetRecord* record, int32_t width, int32_t height, int32_t last_level,
                            uint32_t color_format, uint32_t depth_format) {
  if (last_level < 0) return -1;
  if (last_level > 0) {
    // The surface textures have one level: framebuffers of further levels would name levels
    // that do not exist.
    rex::log::Error(kRenderLog, "render surface: last level {} refused (the surfaces have one level)", last_level);
    return -1;
  }
  ReleaseRenderTargets(record);
  uint32_t color_id = 0, depth_id = 0;
  if (color_format != 0) {
    record->colorSurface = CreateSurfaceTexture(color_format, width, height);
    if (record->colorSurface == nullptr) return -1;
    color_id = record->colorSurface->textureId;
    if (color_format == 824) {
      BindTextureObject(record->colorSurface->target, color_id);
      SetTextureParameter(record->colorSurface->target, 433, 427);
      SetTextureParameter(record->colorSurface->target, 434, 427);
      BindTextureObject(record->colorSurface->target, 0);
    }
  }
  if (depth_format != 0) {
    record->depthSurface = CreateSurfaceTexture(depth_format, width, height);
    if (record->depthSurface == nullptr) return -1;
    depth_id = record->depthSurface->textureId;
  }
  record->lastLevel = last_level;
  record->lastFramebufferIndex = last_level;
  if (AllocateTargetFramebuffers(record, last_level) < 0) return -1;
  for (int32_t i = 0; i <= last_level; ++i) {
    if (AttachTargetLevel(record, 286, color_id, i, depth_id) < 0) return -1;
  }
  return 0;
}

int32_t AllocateTargetFramebuffers(RenderTargetRecord* record, int32_t n) {
  const uint32_t count = static_cast<uint32_t>(n) + 1;
  const uint32_t block = memory::HeapAllocate(6, count * 4, kRenderTargetAllocationTag, 0);
  record->framebufferIdBlock = block;
  record->framebufferIds = block ? reinterpret_cast<uint32_t*>(memory::HostPointer(block)) : nullptr;
  if (record->framebufferIds == nullptr) return -1;
  // Cleared first: an id the table cannot supply reads 0.
  std::fill(record->framebufferIds, record->framebufferIds + count, 0u);
  GenerateFramebufferObjects(static_cast<int32_t>(count), record->framebufferIds);
  for (uint32_t i = 0; i < count; ++i) {
    if (record->framebufferIds[i] == 0) {
      rex::log::Error(kRenderLog, "render surface: the framebuffer table could not supply {} framebuffers", count);
      return -1;
    }
  }
  return 0;
}

int32_t AttachTargetLevel(RenderTargetRecord* record, uint32_t texture_target, uint32_t color_id, int32_t level,
                          uint32_t depth_id) {
  if (level < 0 || level > record->lastLevel || record->framebufferIds == nullptr) return -1;
  BindFramebufferObject(kFramebufferTarget, record->framebufferIds[level]);
  if (color_id != 0) {
    AttachFramebufferImage(kFramebufferTarget, kColorAttachment, texture_target, color_id, level);
  } else {
    AttachFramebufferImage(kFramebufferTarget, kColorAttachment, texture_target, 0, 0);
  }
  if (level == 0) AttachFramebufferImage(kFramebufferTarget, kDepthAttachment, texture_target, depth_id, 0);
  const int32_t result = CheckFramebufferComplete(kFramebufferTarget) == kFramebufferComplete ? 0 : -1;
  BindFramebufferObject(kFramebufferTarget, 0);
  return result;
}

void SetupRenderTargetStorage(RenderTargetRecord* record, int32_t width, int32_t height, int32_t level,
                              uint32_t flags) {
  if (record->framebufferIds == nullptr || level < 0 || level > record->lastFramebufferIndex) return;
  SetupFramebufferStorage(record->framebufferIds[level], width, height, flags);
}

int32_t BindRenderTargetRecord(RenderTargetRecord* record, int32_t level) {
  if (level < 0 || level > record->lastLevel || record->framebufferIds == nullptr) return -1;
  BindFramebufferObject(kFramebufferTarget, record->framebufferIds[level]);
  return CheckFramebufferComplete(kFramebufferTarget) == kFramebufferComplete ? 0 : -1;
}

void UnbindRenderTarget(RenderTargetRecord* /*record*/) { BindFramebufferObject(kFramebufferTarget, 0); }

void ReleaseRenderTargets(RenderTargetRecord* record) {
  // After the texture manager is gone (the game stop destroys it before the exit functions run)
  // the surfaces went with it, and what the record still points at is no longer its own: the
  // record forgets it and gives nothing back.
  if (TextureManagerInstance() == nullptr) {
    record->depthSurface = nullptr;
    record->colorSurface = nullptr;
    record->framebufferIds = nullptr;
    record->framebufferIdBlock = 0;
    return;
  }
  if (record->depthSurface != nullptr) {
    ReleaseTexture(record->depthSurface);
    record->depthSurface = nullptr;
  }
  if (record->colorSurface != nullptr) {
    ReleaseTexture(record->colorSurface);
    record->colorSurface = nullptr;
  }
  if (record->framebufferIds != nullptr) {
    // Ids of 0 (never supplied) are not given back.
    const int32_t count = record->lastFramebufferIndex + 1;
    for (int32_t i = 0; i < count; ++i) {
      if (record->framebufferIds[i] != 0) DeleteFramebufferObjects(1, &record->framebufferIds[i]);
    }
    memory::HeapFree(6, record->framebufferIdBlock);
    record->framebufferIds = nullptr;
    record->framebufferIdBlock = 0;
  }
}

// --- the set ---------------------------------------------------------------------------------

RenderTargetSet* GetRenderTargetSet() {
  if (g_set == nullptr) {
    g_set = ::new (g_set_storage) RenderTargetSet();
    rex::app::RegisterExitFunction(ExitRenderTargetSet);
  }
  return g_set;
}

RenderTargetSet* CurrentRenderTargetSet() { return g_set; }

void ReleaseRenderTargetSet(RenderTargetSet* set) {
  if (set == nullptr) return;
  for (int32_t i = 0; i <= set->extraLevels && i < 1; ++i) {
    ReleaseRenderTargets(&set->level0);
    set->levelTexture = nullptr;
  }
}

}  // namespace title::render
