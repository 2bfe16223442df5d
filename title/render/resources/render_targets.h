// The display's render-target set and what only the render layer uses of the render-target
// records, the display target set-up and the composite (the records themselves and their
// public operations are in title/render/render.h).
#pragma once

#include <cstdint>

#include "rex/ppc/context.h"
#include "title/render/render.h"

namespace title::render {

// Framebuffer enumerants of the render layer (the target, kFramebufferTarget, is in render.h).
inline constexpr uint32_t kColorAttachment = 2595;
inline constexpr uint32_t kDepthAttachment = 2611;
inline constexpr uint32_t kFramebufferComplete = 2586;

// The display's offscreen target: one record (level 0) with the sizes it was made from and the
// viewport of its composite.
struct RenderTargetSet {
  int32_t extraLevels = 0;  // levels after the first: always 0
  RenderTargetRecord level0;
  TextureRecord* levelTexture = nullptr;  // the level's colour surface (no reference of its own)
  int32_t displayWidth = 0, displayHeight = 0;
  int32_t renderWidth = 0, renderHeight = 0;
  int32_t targetWidth = 0, targetHeight = 0;
  int32_t surfaceWidth = 0, surfaceHeight = 0;
  int32_t viewportX = 0, viewportY = 0, viewportWidth = 0, viewportHeight = 0;
};

// Each surface texture takes the key 0x22000000 | the counter, and the counter then grows.
uint32_t& RenderSurfaceCounter();

int32_t AllocateTargetFramebuffers(RenderTargetRecord* record, int32_t n);
int32_t AttachTargetLevel(RenderTargetRecord* record, uint32_t texture_target, uint32_t color_id, int32_t level,
                          uint32_t depth_id);

// The one set, made on the first call (its release is registered as an exit function).
RenderTargetSet* GetRenderTargetSet();
// The set while it exists (null before the first GetRenderTargetSet and after its exit
// function ran).
RenderTargetSet* CurrentRenderTargetSet();
void ReleaseRenderTargetSet(RenderTargetSet* set);

// Fills the set for the display and render sizes and makes its surfaces (reached through its
// title address, so the host shell's logging runs in front of it).
void InitDisplayTargets(RenderTargetSet* set, int32_t display_width, int32_t display_height, int32_t render_width,
                        int32_t render_height);
// The call as the title makes it: through the function table when something stands at the
// address, with r3 the set's handle and r4-r7 the four sizes.
void CallInitDisplayTargets(RenderTargetSet* set, int32_t display_width, int32_t display_height,
                            int32_t render_width, int32_t render_height);
void ComputeTargetSizes(RenderTargetSet* set);

// Drawing into the set and the composite onto the current target.
void BeginRenderToTargetSet(RenderTargetSet* set);
void EndRenderToTargetSet(RenderTargetSet* set);
void DrawTargetSetComposite(RenderTargetSet* set);
void SetTargetSetDrawState();
void DrawTargetQuad(RenderTargetSet* set, TextureRecord* texture, uint8_t flip_vertical);

}  // namespace title::render
