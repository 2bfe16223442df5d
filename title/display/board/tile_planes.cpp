// The tile plane drawers: a layer's pages as textured quads in page units, wrap-around scrolling
// done by geometry (a page split at the scroll's point, its two parts swapped).
#include <cmath>

#include "title/board/board.h"
#include "title/display/board/tile_layers.h"
#include "title/display/display_values.h"
#include "title/render/render.h"

namespace title::display {
namespace {

// The page units come with the title: the page window [L, H) on both axes.
float PageLow() { return CurrentDisplayTitleValues().pageLow; }
// With the standard values the window is 0 to 512. The low edge also serves below as "no offset"
// and "no scroll", which relies on it being 0.
float PageHigh() { return CurrentDisplayTitleValues().pageHigh; }

// Which of the quad's edges a builder moves: the range a..b on x goes to vertices 0 and 1 (a)
// and 2 and 3 (b); on y to vertices 0 and 3 (a) and 1 and 2 (b).
struct Range {
  // The ends need not be in rising order: a negative split width of -88 gives a trailing piece the
  // range 600..512.
  float a, b;
};

// The offset moves the positions only, never the texture ranges, so a piece keeps its content
// wherever it lands. The unit quad supplies the z values, which the loop leaves alone. The page
// mapping comes last because the ranges are still in page units until then.
void BuildPiece(uint32_t layer, PageQuad& quad, float dx, float dy, Range x, Range u, Range y, Range v) {
  BuildUnitPageQuad(quad);
  float* p = quad.positions.data();
  float* t = quad.coordinates.data();
  const float xs[4] = {x.a, x.a, x.b, x.b}, ys[4] = {y.a, y.b, y.b, y.a};
  const float us[4] = {u.a, u.a, u.b, u.b}, vs[4] = {v.a, v.b, v.b, v.a};
  for (uint32_t k = 0; k < 4; ++k) {
    p[3 * k] = xs[k] + dx;
    p[3 * k + 1] = ys[k] + dy;
    t[2 * k] = us[k];
    t[2 * k + 1] = vs[k];
  }
  MapQuadToPage(layer, quad);
}

// The split width of a scroll: (H - s) mod the wrap period, in double precision with the
// quotient truncated toward zero (std::fmod), then rounded to single precision.
float SplitWidth(float s) {
  // A scroll of 10 gives 502 and one of 512 gives 0. The remainder keeps the sign of the span, so
  // a scroll of 600 gives -88.
  const float span = PageHigh() - s;
  return static_cast<float>(std::fmod(static_cast<double>(span), CurrentDisplayTitleValues().pageWrapPeriod));
}

void FillQuad(PageQuad& quad) {
  const float L = PageLow();
  quad.positions.fill(L);
  quad.coordinates.fill(L);
}

}  // namespace

void BuildUnitPageQuad(PageQuad& quad) {
  const float L = PageLow(), H = PageHigh();
  quad.positions = {L, L, L, L, H, L, H, H, L, H, L, L};
  quad.coordinates = {L, L, L, H, H, H, H, L};
}

// The four pages form a 2 x 2 square: 1 lies below 0, 2 to its right and 3 diagonally across; any
// other index reads page 0. With the standard scale of 1/1024, page 1 covers v from 0.5 to 1. Call
// it once per quad, since a second call would offset and scale again.
void MapQuadToPage(uint32_t layer, PageQuad& quad) {
  const float L = PageLow(), H = PageHigh(), T = CurrentDisplayTitleValues().pageTexelScale;
  float ox = L, oy = L;
  switch (layer) {
    case 1: oy = H; break;
    case 2: ox = H; break;
    case 3: ox = H, oy = H; break;
    default: break;
  }
  for (uint32_t k = 0; k < 4; ++k) {
    quad.coordinates[2 * k] = (quad.coordinates[2 * k] + ox) * T;
    quad.coordinates[2 * k + 1] = (quad.coordinates[2 * k + 1] + oy) * T;
  }
}

// Only vertices 0 and 2 are tested, as the low and high corners. A quad starting at H is skipped,
// while one ending exactly at L is still drawn. The caller must have client arrays 299 and 303
// enabled.
void DrawPageQuad(const PageQuad& quad) {
  const float L = PageLow(), H = PageHigh();
  const float* p = quad.positions.data();
  // Ordered comparisons: a NaN in vertex 0 fails its test, one in vertex 2 passes.
  if (!(p[0] < H) || !(p[1] < H) || p[6] < L || p[7] < L) return;
  render::SetPositionArray(3, 353, 0, quad.positions.data());
  render::SetTexCoordArray(2, 353, 0, quad.coordinates.data());
  render::DrawArrayPrimitives(9, 0, 4);
}

void BuildWholePageQuad(uint32_t layer, PageQuad& quad, float dx, float dy) {
  const float L = PageLow(), H = PageHigh();
  BuildPiece(layer, quad, dx, dy, {L, H}, {L, H}, {L, H}, {L, H});
}
// The lead piece fills the window up to H - w with the end of the page. For w = 502, x 0..10 shows
// columns 502..512, and the trail piece shows columns 0..502 at 10..512.
void BuildPageQuadXLead(uint32_t layer, PageQuad& quad, float dx, float dy, float w) {
  const float L = PageLow(), H = PageHigh();
  BuildPiece(layer, quad, dx, dy, {L, H - w}, {w, H}, {L, H}, {L, H});
}
void BuildPageQuadXTrail(uint32_t layer, PageQuad& quad, float dx, float dy, float w) {
  const float L = PageLow(), H = PageHigh();
  BuildPiece(layer, quad, dx, dy, {H - w, H}, {L, w}, {L, H}, {L, H});
}
void BuildPageQuadYLead(uint32_t layer, PageQuad& quad, float dx, float dy, float w) {
  const float L = PageLow(), H = PageHigh();
  BuildPiece(layer, quad, dx, dy, {L, H}, {L, H}, {L, H - w}, {w, H});
}
void BuildPageQuadYTrail(uint32_t layer, PageQuad& quad, float dx, float dy, float w) {
  const float L = PageLow(), H = PageHigh();
  BuildPiece(layer, quad, dx, dy, {L, H}, {L, H}, {H - w, H}, {L, w});
}
// The corner builders apply the lead and trail rules to each axis on its own. Scrolls of 100 and
// 200 give widths 412 and 312, so this piece covers 0..100 by 0..200 and shows the page from (412,
// 312).
void BuildPageQuadXLeadYLead(uint32_t layer, PageQuad& quad, float dx, float dy, float wx, float wy) {
  const float L = PageLow(), H = PageHigh();
  BuildPiece(layer, quad, dx, dy, {L, H - wx}, {wx, H}, {L, H - wy}, {wy, H});
}
void BuildPageQuadXTrailYLead(uint32_t layer, PageQuad& quad, float dx, float dy, float wx, float wy) {
  const float L = PageLow(), H = PageHigh();
  BuildPiece(layer, quad, dx, dy, {H - wx, H}, {L, wx}, {L, H - wy}, {wy, H});
}
void BuildPageQuadXLeadYTrail(uint32_t layer, PageQuad& quad, float dx, float dy, float wx, float wy) {
  const float L = PageLow(), H = PageHigh();
  BuildPiece(layer, quad, dx, dy, {L, H - wx}, {wx, H}, {H - wy, H}, {L, wy});
}
void BuildPageQuadXTrailYTrail(uint32_t layer, PageQuad& quad, float dx, float dy, float wx, float wy) {
  const float L = PageLow(), H = PageHigh();
  BuildPiece(layer, quad, dx, dy, {H - wx, H}, {L, wx}, {H - wy, H}, {L, wy});
}

// dx and dy shift the whole result, while sx and sy wrap the content inside the page. A scroll of
// 512 still counts as a split: the lead piece then covers the page, and the empty trail piece at H
// is dropped by DrawPageQuad unless dx is negative.
void DrawScrolledPage(uint32_t layer, float dx, float dy, float sx, float sy) {
  const float L = PageLow();
  PageQuad quad;
  FillQuad(quad);
  const bool split_x = !(sx == L), split_y = !(sy == L);
  if (!split_x && !split_y) {
    BuildWholePageQuad(layer, quad, dx, dy);
    DrawPageQuad(quad);
  } else if (!split_y) {
    const float w = SplitWidth(sx);
    BuildPageQuadXLead(layer, quad, dx, dy, w);
    DrawPageQuad(quad);
    BuildPageQuadXTrail(layer, quad, dx, dy, w);
    DrawPageQuad(quad);
  } else if (!split_x) {
    const float w = SplitWidth(sy);
    BuildPageQuadYLead(layer, quad, dx, dy, w);
    DrawPageQuad(quad);
    BuildPageQuadYTrail(layer, quad, dx, dy, w);
    DrawPageQuad(quad);
  } else {
    const float wx = SplitWidth(sx);
    const float wy = SplitWidth(sy);
    BuildPageQuadXLeadYLead(layer, quad, dx, dy, wx, wy);
    DrawPageQuad(quad);
    BuildPageQuadXTrailYLead(layer, quad, dx, dy, wx, wy);
    DrawPageQuad(quad);
    BuildPageQuadXLeadYTrail(layer, quad, dx, dy, wx, wy);
    DrawPageQuad(quad);
    BuildPageQuadXTrailYTrail(layer, quad, dx, dy, wx, wy);
    DrawPageQuad(quad);
  }
}

// The quad ignores the scroll registers; SetLayerScrollConstants passes the scroll to the shader
// for this mode.
void DrawLayerFixed(uint32_t layer) {
  PageQuad quad;
  FillQuad(quad);
  BuildUnitPageQuad(quad);
  MapQuadToPage(layer, quad);
  DrawPageQuad(quad);
}

// The layer and its partner page alternate every H, and the extra copies at y + K and y - H fill
// the window as Y moves. For Y = -496 the copies start at 528, 16, -496 and -1008, and only the
// middle two pass the visibility test. X wraps within each page.
void DrawLayerTall(uint32_t layer) {
  const float x = static_cast<float>(board::ReadSnapshotLayerValueB(layer));
  const float y = static_cast<float>(board::ReadSnapshotLayerValueC(layer));
  const float L = PageLow(), H = PageHigh(), K = CurrentDisplayTitleValues().pageTargetExtent;
  DrawScrolledPage(layer, L, y + K, x, L);
  DrawScrolledPage(layer + 2, L, y + H, x, L);
  DrawScrolledPage(layer, L, y, x, L);
  DrawScrolledPage(layer + 2, L, y - H, x, L);
}

// Here Y wraps by splitting and X is a plain offset. X = 5 puts the pair at 5 and 517, and the
// second is skipped as it starts past H.
void DrawLayerWide(uint32_t layer) {
  const float x = static_cast<float>(board::ReadSnapshotLayerValueB(layer));
  const float y = static_cast<float>(board::ReadSnapshotLayerValueC(layer));
  const float L = PageLow(), H = PageHigh();
  DrawScrolledPage(layer, x, L, L, y);
  DrawScrolledPage(layer + 2, x + H, L, L, y);
}

}  // namespace title::display
