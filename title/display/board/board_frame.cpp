// The board's two display passes: the board picture (the back tile layer, then the frame's
// polygon batches) and the front tile layer of the overlay pass, placed through the board
// viewport; both keep the caller's culling and end by restoring the live display options.
#include "title/board/board.h"
#include "title/display/board/board_display.h"
#include "title/display/display.h"
#include "title/render/render.h"

namespace title::display {
namespace {

struct CullingState {
  uint32_t winding = 73;
  uint32_t face = 43;
  uint8_t enabled = 0;
};

// The board display to draw with, or null when nothing is to be drawn: the emulation task is
// suspended, the board is not ready, or no board display of ours is published.
BoardDisplayObject* DrawableDisplay() {
  if (board::QueryEmulationTask() != 0 || board::Machine().IsBoardReady() == 0) return nullptr;
  return PublishedBoardDisplayObject();
}

// Both matrix stacks to identity, the caller's culling saved (a query that writes nothing
// keeps the start values) and culling off.
CullingState BeginBoardPass() {
  render::SelectMatrixStack(render::kMatrixModeProjection);
  render::LoadIdentityMatrix();
  render::SelectMatrixStack(render::kMatrixModeModelView);
  render::LoadIdentityMatrix();
  CullingState saved;
  render::GetRenderStateValue(124, &saved.winding);
  render::GetRenderStateValue(123, &saved.face);
  render::IsCapabilityEnabled(122, &saved.enabled);
  render::SetFrontFaceWinding(73);
  render::SetCullFace(43);
  render::DisableCapability(122);
  return saved;
}

void EndBoardPass(const CullingState& saved) {
  render::SetFrontFaceWinding(saved.winding);
  render::SetCullFace(saved.face);
  if (saved.enabled != 0) {
    render::EnableCapability(122);
  } else {
    render::DisableCapability(122);
  }
}

// Blending on with source alpha, depth test off, the whole display as the viewport, and the
// layer's quad over the board screen's corners in display pixels.
void DrawLayer(BoardDisplayObject& display, void (*draw)(const float*, const float*, const float*)) {
  render::DisableCapability(141);
  render::EnableCapability(172);
  render::SetBlendFactors(31, 32);
  SetScreenViewport(nullptr);
  const float extent[2] = {display.ViewportField(kViewportSourceWidth), display.ViewportField(kViewportSourceHeight)};
  const float origin[2] = {0.0f, 0.0f};
  float a[2], b[2];
  MapBoardPoint(a, display, extent);
  MapBoardPoint(b, display, origin);
  draw(extent, b, a);
}

}  // namespace

void DrawBackLayer(BoardDisplayObject& display) { DrawLayer(display, DrawLayerTargetBack); }
void DrawFrontLayer(BoardDisplayObject& display) { DrawLayer(display, DrawLayerTargetFront); }

void DrawBoardFrame() {
  BoardDisplayObject* display = DrawableDisplay();
  if (display == nullptr) return;
  const CullingState saved = BeginBoardPass();
  DrawBackLayer(*display);
  DrawPolygonBatches(*display);
  display->currentStateIndex = 0xFFFFFFFFu;
  display->reservedIndices = {0xFFFFFFFFu, 0xFFFFFFFFu};
  EndBoardPass(saved);
  DisableSceneLights();
  RestoreDisplayOptions();
}

void DrawBoardForeground() {
  BoardDisplayObject* display = DrawableDisplay();
  if (display == nullptr) return;
  const CullingState saved = BeginBoardPass();
  DrawFrontLayer(*display);
  EndBoardPass(saved);
  RestoreDisplayOptions();
}

}  // namespace title::display
