// The board display's records that the title's initialiser table builds before main: the tile
// renderer's four page grids with their positions cleared, and its three render-target records
// built empty, each given back by its exit function.
#include "title/display/board/board_display.h"
#include "title/display/display.h"
#include "title/render/render.h"

namespace title::display {
namespace {

LayerTargetRecord* TileTarget(uint32_t index) {
  switch (index) {
    case 0: return &PageTarget();
    case 1: return &BackLayerTarget();
    case 2: return &FrontLayerTarget();
    default: return nullptr;
  }
}

}  // namespace

void ClearTileRendererBlocks() {
  for (uint32_t i = 0; i < 4; ++i) {
    // The grids are the renderer's own statics; only their reader is public.
    auto* grid = const_cast<PageGrid*>(GetPageGrid(i));
    grid->positions.fill(0.0f);
  }
}

void ConstructTileTargetRecord(uint32_t index) {
  LayerTargetRecord* r = TileTarget(index);
  if (r == nullptr) return;
  render::ConstructRenderTargetRecord(&r->target);
  r->texture = nullptr;
  r->baseWidth = r->baseHeight = 0;
  r->width = r->height = 0;
  r->surfaceWidth = r->surfaceHeight = 0;
  r->allocatedWidth = r->allocatedHeight = 0;
  r->viewportX = r->viewportY = 0;
  r->viewportWidth = r->viewportHeight = 0;
}

void ReleaseTileTargetRecord(uint32_t index) {
  LayerTargetRecord* r = TileTarget(index);
  if (r == nullptr) return;
  render::ReleaseRenderTargets(&r->target);
  r->texture = nullptr;
  // The record's destruction would only release again, and nothing is left: the storage stays
  // constructed and empty, so that a later start in the same process finds it so.
}

}  // namespace title::display
