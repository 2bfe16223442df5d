// The tile layer passes: the page pass draws the four page grids into the page target, then the
// layer passes draw register set 1 and set 0 over it into the back target and again into the
// front target, each set by the plane drawer of its layer mode. The shader set's entry 3 does
// the per-pixel work; this file fixes the textures, matrices, selectors, constants and targets.
#include "title/board/board.h"
#include "title/memory/memory.h"
#include "title/display/board/board_display.h"
#include "title/display/board/tile_layers.h"
#include "title/display/display.h"
#include "title/display/display_constants.h"
#include "title/render/render.h"

namespace title::display {
namespace {

// The passes share these units: the page pass has the patterns on kUnitPage and the tile maps on
// kUnitLines, while the layer passes have the finished page target and the line tables there. Each
// pass must bind its own textures before it draws.
constexpr uint32_t kUnitPage = render::kTextureUnitBase;  // 541
constexpr uint32_t kUnitLines = render::kTextureUnitBase + 1;
constexpr uint32_t kUnitMasks = render::kTextureUnitBase + 2;
constexpr uint32_t kUnitColours = render::kTextureUnitBase + 3;

constexpr uint32_t kTexturePatterns = 0, kTextureTileMaps = 1, kTextureColours = 2, kTextureLines = 3,
                   kTextureMasks = 4;

// Undoes BindTileTexture for one unit. The unit stays active afterwards, also when the texture is
// null and nothing is unbound.
void UnbindUnit(uint32_t unit, const render::TextureRecord* t) {
  render::SetActiveTextureUnit(unit);
  if (t == nullptr) return;
  render::BindTextureObject(t->target, 0);
  render::DisableCapability(t->target);
}

// Binds the target, saves the viewport group and sets the viewport to the target's surface.
void BindTarget(LayerTargetRecord& target) {
  render::BindRenderTargetRecord(&target.target, 0);
  // The push has to come before the viewport changes, so that the pop in EndLayerPass brings back
  // the caller's viewport and not the target's.
  render::PushAttributes(2048);
  render::SetViewportRect(0, 0, target.surfaceWidth, target.surfaceHeight);
}

// Closes what BindTarget and the shader selection of a Begin function opened, so each of those
// needs exactly one call.
void EndLayerPass(LayerTargetRecord& target) {
  render::PopAttributes();
  render::UnbindRenderTarget(&target.target);
  render::UnbindShaderPrograms();
}

// A layer that is off draws nothing, yet its pass still runs: with layer 1 off, BeginLayerPass has
// already cleared the target that layer 0 blends over.
void DrawLayer(uint32_t layer) {
  switch (board::ReadSnapshotLayerValue(layer)) {
    case 0: DrawLayerFixed(layer); break;
    case 1: DrawLayerTall(layer); break;
    case 2: DrawLayerWide(layer); break;
    default: break;  // switched off
  }
}

}  // namespace

void BindTileTexture(uint32_t unit, render::TextureRecord* t) {
  render::SetActiveTextureUnit(unit);
  if (t == nullptr) return;
  render::EnableCapability(t->target);
  render::BindTextureObject(t->target, t->textureId);
  render::SetTextureParameter(t->target, 435, 530);
  render::SetTextureParameter(t->target, 436, 530);
  render::SetTextureParameter(t->target, 433, 427);
  render::SetTextureParameter(t->target, 434, 427);
  render::SetTextureParameter(t->target, 533, 0);
  render::SetTextureParameter(t->target, 534, 0);
}

void BindTargetTexture(LayerTargetRecord& target, uint32_t unit) { BindTileTexture(unit, target.texture); }

void BeginPagePass(LayerTargetRecord& target) {
  render::DisableCapability(141);
  render::DisableCapability(172);
  render::DisableCapability(122);
  BindTileTexture(kUnitPage, TileTexture(kTexturePatterns));
  BindTileTexture(kUnitLines, TileTexture(kTextureTileMaps));
  // The page target's extent in the grids' units.
  const double p = CurrentDisplayTitleValues().pageTargetExtent;
  render::SelectMatrixStack(render::kMatrixModeProjection);
  render::LoadIdentityMatrix();
  render::Ortho2D(0.0, p, p, 0.0);
  render::SelectMatrixStack(render::kMatrixModeModelView);
  render::LoadIdentityMatrix();
  render::SetVariantWord(8, 0);
  render::SetVariantWord(7, 0);
  render::SelectShaderProgram(3);
  render::PrepareDrawState();
  BindTarget(target);
  // The clear must follow BindTarget to reach the page target. A set that is off draws no grid, so
  // its part of the page stays at this transparent zero.
  render::SetClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  render::ClearRenderBuffers(0x4000);
}

// The vertex colour is data, not a shade: its bytes name the tile of each quad, such as (64, 64)
// for the first quad of grid 3. An off set returns before the client arrays are switched on, which
// keeps enables and disables paired.
void DrawPageGrid(uint32_t set, const PageGrid& grid) {
  if (board::ReadSnapshotLayerValue(set) == 3) return;
  render::EnableClientArray(299);
  render::EnableClientArray(301);
  render::SetPositionArray(3, 353, 0, grid.positions.data());
  render::SetColorArray(4, 348, 0, grid.attributes.data());
  render::DrawArrayPrimitives(9, 0, static_cast<int32_t>(kPageGridQuads * 4));
  render::DisableClientArray(299);
  render::DisableClientArray(301);
}

// The page target is let go first, because its texture becomes an input of the layer passes.
void EndPagePass(LayerTargetRecord& target) {
  EndLayerPass(target);
  UnbindUnit(kUnitPage, TileTexture(kTexturePatterns));
  UnbindUnit(kUnitLines, TileTexture(kTextureTileMaps));
}

// Modes 1 and 2 scroll by moving geometry, so only mode 0 hands its scroll to the shader. Other
// modes write zeros, or the previous layer's values would linger. Only the mode of a is tested.
// With X 5, Y 3 in set 1 and X 7, Y -2 in set 3 the vector is (5, 3, 7, -2).
void SetLayerScrollConstants(uint32_t a, uint32_t b) {
  float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  if (board::ReadSnapshotLayerValue(a) == 0) {
    v[0] = static_cast<float>(board::ReadSnapshotLayerValueB(a));
    v[1] = static_cast<float>(board::ReadSnapshotLayerValueC(a));
    v[2] = static_cast<float>(board::ReadSnapshotLayerValueB(b));
    v[3] = static_cast<float>(board::ReadSnapshotLayerValueC(b));
  }
  render::SetShaderConstantVector(render::kPixelProgramKind, 2, v);
}

void BeginLayerPass(uint32_t back, uint32_t blend, uint32_t layer) {
  const uint32_t mode = board::ReadSnapshotLayerValue(layer);
  const uint32_t lines = board::ReadSnapshotLayerValueE(layer);
  render::DisableCapability(141);
  render::DisableCapability(122);
  render::SelectMatrixStack(render::kMatrixModeProjection);
  render::LoadIdentityMatrix();
  const DisplayTitleValues& values = CurrentDisplayTitleValues();
  render::Ortho2D(0.0, values.layerExtentWidth, values.layerExtentHeight, 0.0);
  render::SelectMatrixStack(render::kMatrixModeModelView);
  render::LoadIdentityMatrix();
  render::SetVariantWord(8, 1);
  render::SetVariantWord(5, static_cast<int32_t>(mode));
  // Word 7 tells the passes apart: 0 in the page pass, 1 for the back target, 2 for the front one.
  render::SetVariantWord(7, back != 0 ? 1 : 2);
  render::SetVariantWord(6, lines != 0 ? 1 : 0);
  render::SetVariantWord(4, layer != 0 ? 1 : 0);
  render::SelectShaderProgram(3);
  render::PrepareDrawState();
  BindTarget(back != 0 ? BackLayerTarget() : FrontLayerTarget());
  // A zero blend marks the first layer of a target, which clears it and draws opaque, so it must
  // run before the blended one. Alpha starts at 1 in the back target and at 0 in the front one.
  if (blend == 0) {
    const float* c = TileLayerClearColour();
    render::SetClearColor(c[0], c[1], c[2], back != 0 ? 1.0f : 0.0f);
    render::ClearRenderBuffers(0x4000);
    render::DisableCapability(172);
  } else {
    render::EnableCapability(172);
    render::SetBlendFactors(31, 32);
  }
}

void RenderTileLayers() {
  const uint8_t* buffer = CurrentTileLayerBuffer();
  // These checks come before the first render call and before the shared reference is taken, so an
  // early return has nothing to restore or release.
  if (buffer == nullptr || TileTexture(kTexturePatterns) == nullptr || PageTarget().texture == nullptr ||
      BackLayerTarget().texture == nullptr || FrontLayerTarget().texture == nullptr)
    return;
  BeginPagePass(PageTarget());
  for (uint32_t i = 0; i < 4; ++i) DrawPageGrid(i, *GetPageGrid(i));
  EndPagePass(PageTarget());

  BindTargetTexture(PageTarget(), kUnitPage);
  BindTileTexture(kUnitLines, TileTexture(kTextureLines));
  BindTileTexture(kUnitMasks, TileTexture(kTextureMasks));
  BindTileTexture(kUnitColours, TileTexture(kTextureColours));
  render::EnableClientArray(299);
  render::EnableClientArray(303);

  BoardDisplayRef ref{};
  GetSharedDisplayRef(&ref);
  if (ref.display != nullptr) ref.display->ApplyPictureLevel();

  // Layer 1 goes first with its partner set 3, then layer 0 with set 2 is blended over it.
  // Swapping them would let layer 1's clear wipe layer 0.
  for (const uint32_t back : {1u, 0u}) {
    LayerTargetRecord& target = back != 0 ? BackLayerTarget() : FrontLayerTarget();
    SetLayerScrollConstants(1, 3);
    BeginLayerPass(back, 0, 1);
    DrawLayer(1);
    EndLayerPass(target);
    SetLayerScrollConstants(0, 2);
    BeginLayerPass(back, 1, 0);
    DrawLayer(0);
    EndLayerPass(target);
  }

  render::DisableClientArray(299);
  render::DisableClientArray(303);
  UnbindUnit(kUnitPage, PageTarget().texture);
  UnbindUnit(kUnitLines, TileTexture(kTextureLines));
  UnbindUnit(kUnitMasks, TileTexture(kTextureMasks));
  UnbindUnit(kUnitColours, TileTexture(kTextureColours));
  if (ref.block != nullptr) memory::ReleaseSharedRef(ref.block);
}

}  // namespace title::display
