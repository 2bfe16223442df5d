// The tile renderer's per-frame work: the texture update from the board's snapshot, the page
// pass and the two layer passes, and the plane drawers that place a layer's pages as textured
// quads. The buffer, the conversions, the page grids and the targets are in board_display.h.
//
// Page units (the title's values, DisplayTitleValues): a page is the square [pageLow, pageHigh)
// on both axes, as the layer passes' projection shows it (one unit one pixel of the layer
// target). Texture coordinates are page units plus the page's offset, times pageTexelScale: the
// four pages are the four quarters of the page target (page 0 top left, 1 below it, 2 right of
// it, 3 below that). The title's values reader refuses units that would address other pages.
#pragma once

#include <array>
#include <cstdint>

#include "title/board/board.h"
#include "title/display/board/board_display.h"

namespace title::display {

// --- the passes ---------------------------------------------------------------------------------

// The page pass on the page target: culling, depth test and blending off, the pattern and tile
// map textures on units 541 and 542, the page projection, selector words 7 and 8 zero, program 3,
// the target bound (viewport pushed) and cleared to transparent black.
void BeginPagePass(LayerTargetRecord& target);
// Grid `grid` for register set `set`, unless the set is switched off (mode 3).
void DrawPageGrid(uint32_t set, const PageGrid& grid);
// Pops the viewport, unbinds the target and the programs and the two tile textures.
void EndPagePass(LayerTargetRecord& target);
// Binds a texture on the unit (541 + n) for the passes: edge clamp, nearest texel, level 0 only.
void BindTileTexture(uint32_t unit, render::TextureRecord* texture);
void BindTargetTexture(LayerTargetRecord& target, uint32_t unit);
// One layer pass: back non-zero draws into the back target, zero into the front one; blend zero
// clears the target first (opaque in the back target, transparent in the front), non-zero
// blends over it. Sets selector words 4 to 8 and selects program 3.
void BeginLayerPass(uint32_t back, uint32_t blend, uint32_t layer);
// Pixel register 2: (X(a), Y(a), X(b), Y(b)) of the two register sets while set a is in mode 0,
// else zero.
void SetLayerScrollConstants(uint32_t a, uint32_t b);

// --- the plane drawers --------------------------------------------------------------------------

// One quad: four positions (x, y, z) then their texture coordinates (u, v). Vertex order low x
// low y, low x high y, high x high y, high x low y.
struct PageQuad {
  std::array<float, 12> positions;
  std::array<float, 8> coordinates;
};

// Mode 0: the layer's page once, unscrolled. Mode 1: the layer's page and the page of layer + 2
// stacked and repeated vertically, moved by the vertical scroll, wrapped by the horizontal one.
// Mode 2: the two pages side by side, moved by the horizontal scroll, wrapped by the vertical.
void DrawLayerFixed(uint32_t layer);
void DrawLayerTall(uint32_t layer);
void DrawLayerWide(uint32_t layer);
// The layer's page moved by (dx, dy) and wrapped at the split of sx on x and of sy on y (a
// scroll equal to pageLow: no split on that axis).
void DrawScrolledPage(uint32_t layer, float dx, float dy, float sx, float sy);
// The unsplit page; the lead piece (page from w to the high edge, placed from the low edge) and
// the trail piece (page from the low edge to w, placed up to the high edge) of one axis; the
// four corner pieces of both axes.
void BuildWholePageQuad(uint32_t layer, PageQuad& quad, float dx, float dy);
void BuildPageQuadXLead(uint32_t layer, PageQuad& quad, float dx, float dy, float w);
void BuildPageQuadXTrail(uint32_t layer, PageQuad& quad, float dx, float dy, float w);
void BuildPageQuadYLead(uint32_t layer, PageQuad& quad, float dx, float dy, float w);
void BuildPageQuadYTrail(uint32_t layer, PageQuad& quad, float dx, float dy, float w);
void BuildPageQuadXLeadYLead(uint32_t layer, PageQuad& quad, float dx, float dy, float wx, float wy);
void BuildPageQuadXTrailYLead(uint32_t layer, PageQuad& quad, float dx, float dy, float wx, float wy);
void BuildPageQuadXLeadYTrail(uint32_t layer, PageQuad& quad, float dx, float dy, float wx, float wy);
void BuildPageQuadXTrailYTrail(uint32_t layer, PageQuad& quad, float dx, float dy, float wx, float wy);
void BuildUnitPageQuad(PageQuad& quad);
// The texture coordinates moved onto the layer's page (a layer above 3 reads page 0).
void MapQuadToPage(uint32_t layer, PageQuad& quad);
// Draws the quad as one four-vertex quad unless it lies wholly outside the page window (a NaN
// in its low corner skips it).
void DrawPageQuad(const PageQuad& quad);

}  // namespace title::display
