// The display target set-up and the drawing into the set with its composite to the screen.
#include <cmath>
#include <limits>

#include "rex/memory/guest_arena.h"
#include "rex/ppc/function_table.h"
#include "title/render/render_constants.h"
#include "title/render/render_log.h"
#include "title/render/resources/render_targets.h"
#include "title/render/resources/resources_constants.h"

namespace title::render {
namespace {

// A float truncated toward zero to s32: at or above 2^31 - 1 the largest, below the range and
// NaN the smallest.
int32_t TruncateSize(float v) {
  // NaN compares false with both limits below and would reach the cast, which C++ leaves undefined
  // for it.
  if (std::isnan(v)) return std::numeric_limits<int32_t>::min();
  // The constant rounds to 2^31 as a float, so 2^31 itself stops here; the next float down,
  // 2147483520, still fits the cast.
  if (v >= 2147483647.0f) return std::numeric_limits<int32_t>::max();
  if (v < -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

}  // namespace

// Scales the render size by the share of the display that the viewport covers: 1920 * 1280 / 1920
// gives 1280. The product is formed before the division, all in single precision, and its rounding
// shows: 13242 * 7159 / 8307 gives 11412, though the exact quotient is just below. A display size
// of 0 gives an infinity or NaN, which TruncateSize turns into a limit.
void ComputeTargetSizes(RenderTargetSet* set) {
  const float w = static_cast<float>(set->viewportWidth) * static_cast<float>(set->renderWidth);
  const float h = static_cast<float>(set->viewportHeight) * static_cast<float>(set->renderHeight);
  set->targetWidth = TruncateSize(w / static_cast<float>(set->displayWidth));
  set->targetHeight = TruncateSize(h / static_cast<float>(set->displayHeight));
}

void InitDisplayTargets(RenderTargetSet* set, int32_t display_width, int32_t display_height, int32_t render_width,
                        int32_t render_height) {
  set->displayWidth = display_width;
  set->displayHeight = display_height;
  set->renderWidth = render_width;
  set->renderHeight = render_height;
  set->extraLevels = 0;
  set->viewportX = 0;
  set->viewportY = 0;
  set->viewportWidth = display_width;
  set->viewportHeight = display_height;
  const float border[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  // Reads the viewport and the four sizes, so they must be stored first. With the viewport at the
  // full display size the target comes out at the render size.
  ComputeTargetSizes(set);
  set->surfaceWidth = set->targetWidth;
  set->surfaceHeight = set->targetHeight;
  CreateRenderSurface(&set->level0, set->surfaceWidth, set->surfaceHeight, 0, kDisplayColorFormat,
                      kDisplayDepthFormat);
  // Needs the framebuffer ids that CreateRenderSurface made; without them it does nothing.
  SetupRenderTargetStorage(&set->level0, set->targetWidth, set->targetHeight, 0, kDisplayStorageFlags);
  // Taken again after each creation, because the creation releases the surface this pointer named
  // before. It stays null when no colour surface was made, and DrawTargetQuad then draws nothing.
  set->levelTexture = set->level0.colorSurface;
  if (TextureRecord* texture = set->levelTexture) {
    BindTextureObject(texture->target, texture->textureId);
    SetTextureParameterVector(texture->target, 322, border);
    SetTextureParameter(texture->target, 435, 599);
    SetTextureParameter(texture->target, 436, 599);
    BindTextureObject(texture->target, 0);
  }
}

void InitDisplayTargetsGuest(rex::ppc::PPCContext& ctx, uint8_t* /*base*/) {
  if (ctx.Arg32(0) != kRenderTargetSetHandle) {
    rex::log::Error(kRenderLog, "display target set-up for {:#010x}, which names no render-target set", ctx.Arg32(0));
    return;
  }
  // The handle stands for the one set, so the host pointer comes from GetRenderTargetSet and not
  // from the guest's word.
  InitDisplayTargets(GetRenderTargetSet(), static_cast<int32_t>(ctx.Arg32(1)), static_cast<int32_t>(ctx.Arg32(2)),
                     static_cast<int32_t>(ctx.Arg32(3)), static_cast<int32_t>(ctx.Arg32(4)));
}

void CallInitDisplayTargets(RenderTargetSet* set, int32_t display_width, int32_t display_height,
                            int32_t render_width, int32_t render_height) {
  // The guest call can name only the one set by its handle, so any other set is filled directly.
  if (set != GetRenderTargetSet() || rex::ppc::ResolveFunction(kInitDisplayTargetsAddress) == nullptr) {
    InitDisplayTargets(set, display_width, display_height, render_width, render_height);
    return;
  }
  rex::ppc::PPCContext ctx{};
  ctx.SetArg32(0, kRenderTargetSetHandle);
  ctx.SetArg32(1, static_cast<uint32_t>(display_width));
  ctx.SetArg32(2, static_cast<uint32_t>(display_height));
  ctx.SetArg32(3, static_cast<uint32_t>(render_width));
  ctx.SetArg32(4, static_cast<uint32_t>(render_height));
  rex::memory::GuestArena* arena = rex::memory::CurrentArena();
  rex::ppc::CallGuest(ctx, arena ? arena->base() : nullptr, kInitDisplayTargetsAddress);
}

// --- drawing into the set and the composite -----------------------------------------------------

void BeginRenderToTargetSet(RenderTargetSet* set) {
  BindRenderTargetRecord(&set->level0, 0);
  // Pushed before the viewport changes; EndRenderToTargetSet pops it, so the two calls must be
  // paired.
  PushAttributes(0x800);
  SetViewportRect(0, 0, set->targetWidth, set->targetHeight);
}

void EndRenderToTargetSet(RenderTargetSet* set) {
  PopAttributes();
  UnbindRenderTarget(&set->level0);
}

// Replaces both matrices and leaves the model-view stack selected; the pop in
// DrawTargetSetComposite does not bring the matrices back. The 0 to 1 box makes the unit quad of
// DrawTargetQuad fill the viewport.
void SetTargetSetDrawState() {
  SelectMatrixStack(kMatrixModeProjection);
  LoadIdentityMatrix();
  Ortho2D(0.0, 1.0, 0.0, 1.0);
  SelectMatrixStack(kMatrixModeModelView);
  LoadIdentityMatrix();
  DisableCapability(141);
  DisableCapability(166);
  DisableCapability(172);
  SetDepthWriteEnabled(0);
  DisableCapability(122);
}

void DrawTargetQuad(RenderTargetSet* set, TextureRecord* texture, uint8_t flip_vertical) {
  if (texture == nullptr) return;
  // Only the used part of the surface is sampled: a 640 x 360 target in a 1280 x 720 surface gives
  // 0.5 for both.
  const float su = static_cast<float>(set->targetWidth) / static_cast<float>(set->surfaceWidth);
  const float sv = static_cast<float>(set->targetHeight) / static_cast<float>(set->surfaceHeight);
  // The corners run top left, bottom left, bottom right, top right; the coordinates below pair
  // with them by index, so both must keep one order.
  const float positions[4][3] = {{0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f}};
  const uint8_t colours[4][4] = {{255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}};
  float coords[4][2];
  if (flip_vertical == 0) {
    const float c[4][2] = {{0.0f, 0.0f}, {0.0f, sv}, {su, sv}, {su, 0.0f}};
    std::copy(&c[0][0], &c[0][0] + 8, &coords[0][0]);
  } else {
    const float c[4][2] = {{0.0f, sv}, {0.0f, 0.0f}, {su, 0.0f}, {su, sv}};
    std::copy(&c[0][0], &c[0][0] + 8, &coords[0][0]);
  }
  const uint32_t target = texture->target;
  SetActiveTextureUnit(kTextureUnitBase);
  EnableCapability(target);
  BindTextureObject(target, texture->textureId);
  SetTextureParameter(target, 433, 427);
  SetTextureParameter(target, 434, 427);
  EnableClientArray(299);
  // The three arrays are locals of this function, so they must be disabled again before it
  // returns. The strides are the bytes per vertex: three floats, four bytes, two floats.
  SetPositionArray(3, 353, 12, positions);
  EnableClientArray(301);
  SetColorArray(4, 348, 4, colours);
  SelectClientTextureUnit(kTextureUnitBase);
  EnableClientArray(303);
  SetTexCoordArray(2, 353, 8, coords);
  PrepareDrawState();
  DrawArrayPrimitives(9, 0, 4);
  SelectClientTextureUnit(kTextureUnitBase);
  DisableClientArray(303);
  DisableClientArray(301);
  DisableClientArray(299);
  SetActiveTextureUnit(kTextureUnitBase);
  BindTextureObject(target, 0);
  DisableCapability(target);
}

// Draws into whatever framebuffer is bound, so EndRenderToTargetSet comes first; otherwise the
// quad would sample the surface it draws into. The viewport does the scaling, for example from a
// 1280 x 720 target to a 1920 x 1080 display.
void DrawTargetSetComposite(RenderTargetSet* set) {
  SelectShaderProgram(kCompositeShaderEntry);
  PushAttributes(0x47900);
  SetTargetSetDrawState();
  SetViewportRect(set->viewportX, set->viewportY, set->viewportWidth, set->viewportHeight);
  DrawTargetQuad(set, set->levelTexture, 0);
  UnbindShaderPrograms();
  PopAttributes();
}

}  // namespace title::render
