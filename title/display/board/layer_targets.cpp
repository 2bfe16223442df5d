// The tile renderer's three render targets (the page target and the back and front layer
// targets) and the drawing of a finished layer target on screen as one textured quad.
#include <cmath>
#include <limits>
#include <new>

#include "rex/base/log.h"
#include "rex/base/numeric.h"
#include "title/display/board/board_display.h"
#include "title/display/board/board_log.h"
#include "title/display/display_constants.h"
#include "title/render/render.h"

namespace title::display {
namespace {

// Null until the first access through Target, which then fills all three entries together.
constinit LayerTargetRecord* g_targets[3] = {nullptr, nullptr, nullptr};

// The three records live as long as the program (nothing releases the tile renderer): built
// on first use, so no static constructor runs before main, and never destroyed, so no
// destructor runs after the render layer has gone.
alignas(LayerTargetRecord) unsigned char g_target_storage[3][sizeof(LayerTargetRecord)];

LayerTargetRecord& Target(uint32_t i) {
  // One null entry means none is built yet, so a single check covers all three. Placement new puts
  // the records in static storage, and the references handed out stay valid for the whole run.
  if (g_targets[i] == nullptr)
    for (uint32_t k = 0; k < 3; ++k) g_targets[k] = ::new (g_target_storage[k]) LayerTargetRecord();
  return *g_targets[i];
}

// Shared path of the back and front draws: bind the texture with the given filter, draw the quad,
// then unbind and switch the texture target off so that later drawing doesn't sample this layer.
void DrawLayerTarget(LayerTargetRecord& record, uint32_t filter, const float* extent, const float* corner0,
                     const float* corner1) {
  render::TextureRecord* t = record.texture;
  // A null texture marks a target whose surface could not be made or has been released; it draws
  // nothing.
  if (t == nullptr) return;
  BindLayerTargetTexture(t, filter);
  DrawLayerTargetQuad(extent, corner0, corner1);
  render::BindTextureObject(t->target, 0);
  render::DisableCapability(t->target);
}

}  // namespace

LayerTargetRecord& PageTarget() { return Target(0); }
LayerTargetRecord& BackLayerTarget() { return Target(1); }
LayerTargetRecord& FrontLayerTarget() { return Target(2); }

// Scales each viewport side by size / base and drops the fraction: viewport 640, size 512 and base
// 1024 give 640 * 512 / 1024 = 320. With size equal to base, as at set-up, the surface equals the
// viewport.
void ComputeTargetSurfaceSize(LayerTargetRecord& r) {
  const auto side = [](int32_t viewport, int32_t size, int32_t base) {
    const float product = static_cast<float>(viewport) * static_cast<float>(size);
    const float quotient = product / static_cast<float>(base);  // base 0: inf or NaN, both guarded
    return rex::TruncateToInt32(quotient);
  };
  r.surfaceWidth = side(r.viewportWidth, r.width, r.baseWidth);
  r.surfaceHeight = side(r.viewportHeight, r.height, r.baseHeight);
}

// Returns 1 with a usable texture, or 0 with a null one. On failure the size fields keep the
// requested values, so test the texture, not the sizes, to learn whether the target can be drawn.
int32_t InitRenderTargetRecord(LayerTargetRecord& r, int32_t width, int32_t height) {
  r.baseWidth = r.width = width;
  r.baseHeight = r.height = height;
  r.viewportX = r.viewportY = 0;
  r.viewportWidth = width;
  r.viewportHeight = height;
  ComputeTargetSurfaceSize(r);
  r.allocatedWidth = r.surfaceWidth;
  r.allocatedHeight = r.surfaceHeight;
  // A negative result and a missing colour surface both count as failure, since everything below
  // dereferences that surface.
  if (render::CreateRenderSurface(&r.target, r.surfaceWidth, r.surfaceHeight, 0, kLayerTargetColourFormat, 0) < 0 ||
      r.target.colorSurface == nullptr) {
    rex::log::Error(kBoardDisplayLog, "the tile renderer's {} x {} target could not be made; it stays empty",
                    r.surfaceWidth, r.surfaceHeight);
    r.texture = nullptr;
    return 0;
  }
  render::SetupRenderTargetStorage(&r.target, r.surfaceWidth, r.surfaceHeight, 0, 0);
  // The texture is the target's own colour surface under a second name, not a separate resource:
  // releasing the target must also clear this pointer.
  r.texture = r.target.colorSurface;
  render::TextureRecord* t = r.texture;
  // Parameters are addressed by texture target, not by texture, so this one has to be bound while
  // they are set and is unbound afterwards.
  render::BindTextureObject(t->target, t->textureId);
  const float border[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  render::SetTextureParameterVector(t->target, 322, border);
  render::SetTextureParameter(t->target, 435, 599);
  render::SetTextureParameter(t->target, 436, 599);
  render::BindTextureObject(t->target, 0);
  return 1;
}

void BindLayerTargetTexture(render::TextureRecord* t, uint32_t filter) {
  render::SetActiveTextureUnit(render::kTextureUnitBase);
  render::EnableCapability(t->target);
  render::BindTextureObject(t->target, t->textureId);
  // Replaces the 599 that InitRenderTargetRecord gave parameters 435 and 436, at every draw. The
  // one filter value goes to both 433 and 434.
  render::SetTextureParameter(t->target, 435, 530);
  render::SetTextureParameter(t->target, 436, 530);
  render::SetTextureParameter(t->target, 433, filter);
  render::SetTextureParameter(t->target, 434, filter);
  render::SetTextureEnvironment(420, 418, 416);
}

// The corners are opposite corners of the quad; extent is the texture coordinate reached at
// corner1, while corner0 samples (0, 0). An extent below 1 therefore shows only part of the
// texture.
void DrawLayerTargetQuad(const float* extent, const float* corner0, const float* corner1) {
  const float u = extent[0], v = extent[1];
  const float x0 = corner0[0], y0 = corner0[1], x1 = corner1[0], y1 = corner1[1];
  // Both vertices at x0 come first, then both at x1. The coordinates follow the same order, so the
  // two arrays must be changed together.
  const float positions[12] = {x0, y0, 0.0f, x0, y1, 0.0f, x1, y0, 0.0f, x1, y1, 0.0f};
  const float coordinates[8] = {0.0f, 0.0f, 0.0f, v, u, 0.0f, u, v};
  // The colour word's bytes reversed, stored in host order as the vertex colour.
  const uint32_t w = CurrentDisplayTitleValues().layerQuadColourWord;
  // For example 0x11223344 becomes 0x44332211, which a little-endian host stores as the bytes 11
  // 22 33 44.
  const uint32_t colour = (w >> 24) | ((w >> 8) & 0xFF00u) | ((w << 8) & 0xFF0000u) | (w << 24);
  const uint32_t colours[4] = {colour, colour, colour, colour};
  render::DisableCapability(122);
  render::SelectClientTextureUnit(render::kTextureUnitBase);
  render::EnableClientArray(299);
  render::EnableClientArray(301);
  render::EnableClientArray(303);
  // The three arrays are locals passed by pointer, so the draw has to happen before this function
  // returns.
  render::SetPositionArray(3, 353, 0, positions);
  render::SetColorArray(4, 348, 0, colours);
  render::SetTexCoordArray(2, 353, 0, coordinates);
  render::SelectMatrixStack(render::kMatrixModeProjection);
  float camera[16];
  // Selector 0 takes the screen projection, so the corners are display pixels with y running down.
  // Without a camera the copied matrix is all zeros.
  render::LoadMatrix(CopyCameraMatrix(camera, 0));
  render::SelectShaderProgram(2);
  render::PrepareDrawState();
  render::DrawArrayPrimitives(7, 0, 4);
  render::UnbindShaderPrograms();
  render::DisableClientArray(299);
  render::DisableClientArray(301);
  render::DisableClientArray(303);
}

// Differs from the front draw only in its record and in the filter, 428 here against 427 there.
void DrawLayerTargetBack(const float* extent, const float* corner0, const float* corner1) {
  DrawLayerTarget(BackLayerTarget(), 428, extent, corner0, corner1);
}

void DrawLayerTargetFront(const float* extent, const float* corner0, const float* corner1) {
  DrawLayerTarget(FrontLayerTarget(), 427, extent, corner0, corner1);
}

}  // namespace title::display
