// The overlay items' common part, the rectangle item and the geometry helpers of the draws.
#include <cmath>

#include "title/memory/memory.h"
#include "title/frontend/overlay/overlay.h"
#include "title/frontend/overlay/overlay_constants.h"
#include "title/frontend/overlay/overlay_values.h"
#include "title/render/render.h"

namespace title::frontend {
namespace {

// The rectangle's strip, where no draw of another vertex size places an array.
constinit OverlayColorVertex g_rect_vertices[4] = {};

}  // namespace

void DestroyOverlayItem(OverlayItem* item, uint32_t flags) {
  if (item == nullptr) return;
  // The address is taken while the object still exists, because the delete below needs it after
  // the virtual destructor has ended the item. With bit 0 of flags clear, the memory stays
  // allocated and remains the caller's to free.
  const uint32_t address = memory::GuestAddressOf(item);
  item->~OverlayItem();
  if ((flags & 1) != 0) memory::OperatorDelete(address);
}

// --- rectangle -----------------------------------------------------------------------------------

OverlayRectItem::OverlayRectItem(const RectDrawParams& p)
    : x(p.x), y(p.y), width(p.width), height(p.height), blendMode(p.blendMode), videoMode(p.videoMode) {
  for (int i = 0; i < 4; ++i) colour[i] = p.colour[i];
}

void OverlayRectItem::Draw() { DrawRectItem(*this); }

void QueueRectItem(const RectDrawParams& params, int32_t slot, int32_t layer_offset, int32_t layer) {
  // The queue owns the item from here on. It also destroys one whose slot or layer falls outside
  // its lists, so nothing is freed here.
  AddToDrawQueue(memory::TitleNew<OverlayRectItem>(params), slot, layer_offset, layer);
}

void DrawRectItem(OverlayRectItem& item) {
  // An alpha equal to the threshold is not drawn: at a threshold of 100, alpha 100 returns and 101
  // draws. Returning before the cached setters leaves the render state untouched.
  if (static_cast<float>(item.colour[3]) <= CurrentOverlayTitleValues().alphaThreshold) return;
  float corners[4][2] = {{item.x, item.y},
                         {item.x, item.y + item.height},
                         {item.x + item.width, item.y + item.height},
                         {item.x + item.width, item.y}};
  if (item.videoMode != kDisplayModePixels) {
    const int32_t display = DisplayModeIndex();
    // Only the local corners are converted, so the item keeps its own coordinates. From a 640 x
    // 480 mode to 1280 x 720, x 320 to 330 becomes 640 to 660.
    for (auto& c : corners) render::MapPointBetweenVideoModes(c, display, c, item.videoMode);
  }
  CachedSetCapability(1);
  CachedSetBlendFactors(item.blendMode);
  // The corners run around the perimeter, but a strip needs them in zigzag order. 0, 1, 3, 2 gives
  // triangles c0 c1 c3 and c1 c3 c2, which together fill the rectangle.
  static constexpr int kStrip[4] = {0, 1, 3, 2};
  for (int i = 0; i < 4; ++i) {
    OverlayColorVertex& v = g_rect_vertices[i];
    v.x = corners[kStrip[i]][0];
    v.y = corners[kStrip[i]][1];
    v.z = 0.0f;
    StoreVertexColour(v.colour, item.colour);
  }
  CachedSetClientArrayA(1);
  CachedSetClientArrayC(1);
  // The cache compares addresses only, so a following rectangle reuses this array without a new
  // call. The buffer must therefore keep a single vertex size, or an old stride would stay in
  // force.
  CachedSetVertexPositionArray(sizeof(OverlayColorVertex), &g_rect_vertices[0].x);
  CachedSetColorArray(sizeof(OverlayColorVertex), g_rect_vertices[0].colour);
  OverlayCalls().DrawArrayPrimitives(kPrimitiveTriangleStrip, 0, 4);
  CachedSetClientArrayA(0);
  CachedSetClientArrayC(0);
}

// --- geometry ------------------------------------------------------------------------------------

uint8_t ClipOutcode2D(const float rect[4], float x, float y) {
  uint8_t code = 0;
  if (x < rect[0]) {
    code = 1;
  } else if (x > rect[0] + rect[2]) {
    code = 2;
  }
  if (y < rect[1]) {
    code |= 4;
  } else if (y > rect[1] + rect[3]) {
    code |= 8;
  }
  return code;
}

uint8_t IsQuadOnScreen(const Vector3 corners[4]) {
  const render::VideoModeRecord d = render::GetDisplayModeRecord();
  const float screen[4] = {0.0f, 0.0f, static_cast<float>(static_cast<int32_t>(d.width)),
                           static_cast<float>(static_cast<int32_t>(d.height))};
  uint8_t codes[4];
  for (int i = 0; i < 4; ++i) {
    codes[i] = ClipOutcode2D(screen, corners[i].x, corners[i].y);
    if (codes[i] == 0) return 1;
  }
  for (int i = 0; i < 4; ++i) {
    const uint8_t a = codes[i], b = codes[(i + 1) % 4];
    // Ends that share a bit lie beyond the same side, so that edge cannot cross the screen. On 640
    // x 480, (-10, 100) has code 1 and (700, 100) code 2; they share none, so the quad counts as
    // visible.
    if (a != b && (a & b) == 0) return 1;
  }
  return 0;
}

void TransformPointInPlace(const Matrix4& matrix, Vector3& point) { base::MultiplyMatrixVector(matrix, point, point); }

void EmitOverlayVertex(OverlayVertex& vertex, const Vector3& position, std::span<const TexCoordPair> pairs,
                       const uint8_t colour[4]) {
  vertex.x = position.x;
  vertex.y = position.y;
  vertex.z = position.z;
  StoreVertexColour(vertex.colour, colour);
  for (size_t k = 0; k < pairs.size() && k < kOverlayVertexPairs; ++k) {
    vertex.uv[2 * k] = pairs[k].u;
    vertex.uv[2 * k + 1] = pairs[k].v;
  }
}

bool ApplyAnchorFlags(uint32_t flags, float width, float height, Vector3& pivot) {
  struct Anchor {
    uint32_t bit;
    float fx, fy;  // fractions of the size
  };
  // Row order decides when several bits are set: left column, middle, then right. Right with
  // bottom over 64 x 32 therefore gives the bottom anchor, (32, 32).
  static constexpr Anchor kOrder[9] = {
      {kAnchorTopLeft, 0.0f, 0.0f},    {kAnchorLeft, 0.0f, 0.5f},  {kAnchorBottomLeft, 0.0f, 1.0f},
      {kAnchorTop, 0.5f, 0.0f},        {kAnchorCentre, 0.5f, 0.5f}, {kAnchorBottom, 0.5f, 1.0f},
      {kAnchorTopRight, 1.0f, 0.0f},   {kAnchorRight, 1.0f, 0.5f}, {kAnchorBottomRight, 1.0f, 1.0f},
  };
  for (const Anchor& a : kOrder) {
    if ((flags & a.bit) == 0) continue;
    // Any fraction other than exactly 0 or 1 is treated as one half.
    pivot.x = a.fx == 0.0f ? 0.0f : a.fx == 1.0f ? width : width * 0.5f;
    pivot.y = a.fy == 0.0f ? 0.0f : a.fy == 1.0f ? height : height * 0.5f;
    pivot.z = 0.0f;
    return true;
  }
  return false;
}

int32_t DisplayModeIndex() { return render::GetDisplayModeRecord().index; }

void AdaptToDisplayMode(Vector3& position, Vector3& scale, int32_t mode, bool scale_position_z) {
  if (mode == kDisplayModePixels) return;
  const int32_t display = DisplayModeIndex();
  float point[2] = {position.x, position.y};
  // The position takes the full point mapping, offset included, while the scale below takes only
  // the factors. From 640 x 480 to 1280 x 720, (320, 240) becomes (640, 360) and a scale of 1
  // becomes 2. Both change in place, so a second call would convert them again.
  render::MapPointBetweenVideoModes(point, display, point, mode);
  position.x = point[0];
  position.y = point[1];
  float s[2] = {1.0f, 1.0f};
  render::ComputeVideoModeMapping(s, display, mode);
  if (scale_position_z) position.z *= s[1];
  scale.x *= s[0];
  scale.y *= s[1];
}

}  // namespace title::frontend
