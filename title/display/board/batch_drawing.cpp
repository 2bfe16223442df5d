// Polygon batch drawing: the frame's polygons from the board display's batches, copied into
// the ring's current vertex buffer and drawn batch by batch, each in its own viewport and depth
// slice, the draw lists in order with their blending and shader settings, runs of equal state
// and texture in one call.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "rex/base/log.h"
#include "title/display/board/board_display.h"
#include "title/display/board/board_log.h"
#include "title/render/render.h"
#include "title/display/display_values.h"

namespace title::display {
namespace {

constexpr uint32_t kVertexSize = sizeof(ConvertedVertex);
static_assert(kVertexSize == 32);

struct DrawListSetting {
  bool blend;
  bool depthWrite;
  int32_t variant;
  float listValue;
  bool translucent;  // the depth bias base and the pixel factor are the translucent ones
  bool centredW;     // the pixel constant's w is the centring factor, else 1
};

constexpr DrawListSetting kDrawListSettings[kDrawListCount] = {
    {false, true, 3, 0.0f, false, false},
    {false, true, 1, 1.0f, false, false},
    {true, true, 3, 0.0f, true, false},
    {true, true, 1, 1.0f, true, false},
    {true, false, 1, 1.0f, true, true},
};

}  // namespace

void* MapBatchVertexBuffer(VertexBufferRing& ring, uint32_t count) {
  ring.mappedVertexCount = 0;
  if (count > ring.capacity) count = ring.capacity;
  const uint64_t size = uint64_t{ring.stride} * count;
  if (size == 0 || size > 0xFFFFFFFFu) {
    ring.mappedVertexCount = size == 0 ? count : 0;
    return nullptr;
  }
  const uint32_t id = ring.count > 0 ? ring.ids[ring.current % ring.count] : 0;
  render::BindBufferObject(render::kTargetArrayBuffer, id);
  render::SetBufferObjectData(render::kTargetArrayBuffer, static_cast<uint32_t>(size), nullptr, 695);
  void* p = render::MapBufferObject(render::kTargetArrayBuffer, 687);
  if (p == nullptr) {
    render::UnmapBufferObject(render::kTargetArrayBuffer);
    render::BindBufferObject(render::kTargetArrayBuffer, 0);
  }
  ring.mappedVertexCount = count;
  return p;
}

float* ComputeBatchViewport(float* out, const BoardDisplayObject& display, const float* p0, const float* p1) {
  const float sw = display.ViewportField(kViewportSourceWidth);
  const float sh = display.ViewportField(kViewportSourceHeight);
  if (LiveDisplayOptions().FillTarget() != 0 && std::fabs(p0[0]) <= 1.0f && std::fabs(p0[1]) <= 1.0f &&
      std::fabs(p1[0] - sw) <= 1.0f && std::fabs(p1[1] - sh) <= 1.0f) {
    out[0] = 0.0f;
    out[1] = 0.0f;
    out[2] = display.ViewportField(kViewportTargetWidth);
    out[3] = display.ViewportField(kViewportTargetHeight);
    return out;
  }
  float q0[2], q1[2];
  MapBoardPoint(q0, display, p0);
  MapBoardPoint(q1, display, p1);
  const float x = q0[0] >= 0.0f ? q0[0] : 0.0f;
  const float y = q0[1] >= 0.0f ? q0[1] : 0.0f;
  out[0] = x;
  out[1] = y;
  out[2] = q1[0] - x;
  out[3] = q1[1] - y;
  return out;
}

void ApplyDrawListState(BoardDisplayObject& display, int32_t list, int32_t k, int32_t n) {
  if (n <= 0 || k < 0 || k >= n) return;
  const DrawListSetting& s = kDrawListSettings[list >= 0 && list < static_cast<int32_t>(kDrawListCount) ? list : 0];
  if (s.blend) {
    render::EnableCapability(172);
  } else {
    render::DisableCapability(172);
  }
  render::SetDepthWriteEnabled(s.depthWrite ? 1 : 0);
  render::SetVariantWord(2, s.variant);
  const float reg0[4] = {s.listValue, 0.0f, 0.0f, 0.0f};
  render::SetShaderConstantVector(render::kVertexProgramKind, 0, reg0);
  const float range = display.farDepth - display.nearDepth;
  float scale = 0.0f, bias = 1.0f;
  if (std::fabs(range) > CurrentDisplayTitleValues().minimumDepthRange) {
    const float base = s.translucent ? CurrentDisplayTitleValues().translucentDepthBias : 0.0f;
    scale = 1.0f / range;
    const float shift = display.nearDepth * scale;
    bias = base - shift;
  }
  const float inverse = 1.0f / static_cast<float>(n);
  const float reg1[4] = {scale, bias, inverse, static_cast<float>(n - 1 - k) * inverse};
  render::SetShaderConstantVector(render::kVertexProgramKind, 1, reg1);
  const float pixel1[4] = {s.translucent ? CurrentDisplayTitleValues().translucentPixelFactor : 0.0f, 0.0f, 0.0f,
                           s.centredW ? CurrentDisplayTitleValues().centringFactor : 1.0f};
  render::SetShaderConstantVector(render::kPixelProgramKind, 1, pixel1);
}

void LoadStateMatrix(BoardDisplayObject& display, uint32_t index) {
  if (index >= display.batches.stateRecords.size()) return;
  render::SelectMatrixStack(render::kMatrixModeProjection);
  render::LoadMatrix(display.batches.stateRecords[index].data());
  render::SelectMatrixStack(render::kMatrixModeModelView);
}

void BindBatchTexture(BoardDisplayObject& /*display*/, render::TextureRecord* texture) {
  const uint32_t id = texture != nullptr ? texture->textureId : 0;
  render::SetActiveTextureUnit(render::kTextureUnitBase);
  if (id != 0) {
    render::EnableCapability(texture->target);
    render::BindTextureObject(texture->target, id);
    render::SetVariantWord(10, 1);
  } else {
    render::DisableCapability(286);
    render::BindTextureObject(286, 0);
    render::SetVariantWord(10, 0);
  }
}

void DrawBatchGeometry(BoardDisplayObject& display, const PolygonEntry& entry, int32_t first, int32_t count) {
  if (entry.stateIndex != display.currentStateIndex) {
    display.currentStateIndex = entry.stateIndex;
    LoadStateMatrix(display, entry.stateIndex);
  }
  if (entry.texture != nullptr) {
    BindBatchTexture(display, entry.texture);
    render::SetTextureEnvironmentFloat(672, 646, display.textureEnvValue);
  } else {
    render::SetActiveTextureUnit(render::kTextureUnitBase);
    render::DisableCapability(286);
    render::BindTextureObject(286, 0);
    render::SetVariantWord(10, 0);
  }
  render::SelectShaderProgram(1);
  render::PrepareDrawState();
  render::DrawArrayPrimitives(9, first, 4 * count);
}

namespace {

// The steps of DrawPolygonBatches, in their order.

// 1. The fixed state of the polygon pass.
void SetFixedBatchState(BoardDisplayObject& display) {
  render::SelectMatrixStack(render::kMatrixModeModelView);
  render::LoadIdentityMatrix();
  render::DisableCapability(122);
  render::SetShadingMode(402);
  render::DisableCapability(125);
  render::EnableCapability(141);
  render::DisableCapability(166);
  render::SetDepthCompare(24);
  render::EnableCapability(1339);
  BindShadingRampTexture(1);
  display.ApplyPictureLevel();
}

// 2. Draw lists 2 to 4 in descending key order within each batch.
void SortTranslucentDrawLists(DisplayBatchBlock& b) {
  for (const BatchRecord& record : b.batches)
    for (uint32_t list = 2; list < kDrawListCount; ++list) {
      const uint32_t start = record.startCounts[list];
      const uint32_t end = record.endCounts[list] < b.drawLists[list].size() ? record.endCounts[list]
                                                                             : b.drawLists[list].size();
      if (start < end) SortDrawListRange(b.drawLists[list].data() + start, b.drawLists[list].data() + end);
    }
}

// 3. The vertex copy, in the order of the drawing, and the runs it gives: per batch and draw
// list, the items of equal state and texture in a row, each run one call. An item whose
// vertices lie outside the frame's data, or that would not fit the mapped buffer, is neither
// copied nor drawn, and the runs on either side of it stay apart. Counts the items left out in
// `skipped` (when the copy was made).
struct DrawRun {
  const PolygonEntry* entry;  // the run's first item: its state and texture
  int32_t first;              // its first vertex in the mapped buffer
  int32_t count;              // its polygons
};

struct FrameRuns {
  std::vector<DrawRun> runs;  // storage kept from frame to frame
  // Per batch and draw list: the first run and the end of its runs.
  std::vector<std::array<uint32_t, kDrawListCount>> begin, end;
};

FrameRuns& Runs() {
  static FrameRuns runs;
  return runs;
}

// One polygon's four vertices (128 bytes) with a copy of known size, which the compiler makes
// in registers rather than through a call.
inline void CopyPolygonVertices(uint8_t* to, const uint8_t* from) { std::memcpy(to, from, 4 * kVertexSize); }

// The runs of one draw list's items [begin, end), appended to `runs`; copies each drawable
// item's vertices to `to` + its place when `to` is not null. `placed` counts the vertices
// placed so far, at most `room`.
void CopyDrawListRange(const DrawItem* items, uint32_t begin, uint32_t end, const PolygonEntry* entries,
                       uint32_t entry_count, const uint8_t* source, uint32_t vertex_count, uint8_t* to,
                       uint32_t room, uint32_t& placed, uint32_t& skipped, std::vector<DrawRun>& runs) {
  // The open run: its first item and vertex, its texture and state and its polygons so far
  // (none open while `run_count` is 0).
  const PolygonEntry* run_entry = nullptr;
  const render::TextureRecord* run_texture = nullptr;
  uint32_t run_state = 0, run_first = 0, run_count = 0;
  uint32_t at = placed;
  for (uint32_t i = begin; i < end; ++i) {
    const uint32_t index = items[i].entry;
    // A first vertex is at most 0xFFFF and `at` at most the room, so the sums stay in 32 bits.
    const PolygonEntry* entry = index < entry_count ? &entries[index] : nullptr;
    const uint32_t from = entry != nullptr ? entry->vertexWord & 0xFFFFu : 0;
    if (entry == nullptr || from + 3 >= vertex_count || at + 4 > room) {
      ++skipped;
      // A skipped item was not copied: the runs on either side stay apart.
      if (run_count != 0)
        runs.push_back(DrawRun{run_entry, static_cast<int32_t>(run_first), static_cast<int32_t>(run_count)});
      run_count = 0;
      continue;
    }
    if (to != nullptr) CopyPolygonVertices(to + size_t{at} * kVertexSize, source + size_t{from} * kVertexSize);
    if (run_count == 0 || entry->texture != run_texture || entry->stateIndex != run_state) {
      if (run_count != 0)
        runs.push_back(DrawRun{run_entry, static_cast<int32_t>(run_first), static_cast<int32_t>(run_count)});
      run_entry = entry;
      run_first = at;
      run_texture = entry->texture;
      run_state = entry->stateIndex;
      run_count = 0;
    }
    ++run_count;
    at += 4;
  }
  if (run_count != 0)
    runs.push_back(DrawRun{run_entry, static_cast<int32_t>(run_first), static_cast<int32_t>(run_count)});
  placed = at;
}

void CopyBatchVertices(DisplayBatchBlock& b, VertexBufferRing& ring, uint32_t* skipped) {
  uint8_t* p = static_cast<uint8_t*>(MapBatchVertexBuffer(ring, b.vertexCount));
  const uint32_t room = ring.mappedVertexCount;
  const bool copy = p != nullptr && b.vertexData != nullptr;
  FrameRuns& frame = Runs();
  frame.runs.clear();
  uint32_t placed = 0, left_out = 0;
  const uint32_t batch_count = b.batches.size();
  frame.begin.resize(batch_count);
  frame.end.resize(batch_count);
  for (uint32_t k = 0; k < batch_count; ++k) {
    const BatchRecord& record = b.batches[k];
    for (uint32_t list = 0; list < kDrawListCount; ++list) {
      frame.begin[k][list] = static_cast<uint32_t>(frame.runs.size());
      CopyDrawListRange(b.drawLists[list].data(), record.startCounts[list],
                        std::min(record.endCounts[list], b.drawLists[list].size()), b.polygonEntries.data(),
                        b.polygonEntries.size(), reinterpret_cast<const uint8_t*>(b.vertexData), b.vertexCount,
                        copy ? p : nullptr, room, placed, left_out, frame.runs);
      frame.end[k][list] = static_cast<uint32_t>(frame.runs.size());
    }
  }
  if (copy) *skipped += left_out;
  if (p != nullptr) {
    render::UnmapBufferObject(render::kTargetArrayBuffer);
    render::BindBufferObject(render::kTargetArrayBuffer, 0);
  }
}

// 4. The arrays over the ring's current buffer.
void DeclareBatchArrays(const VertexBufferRing& ring) {
  render::BindBufferObject(render::kTargetArrayBuffer, ring.count > 0 ? ring.ids[ring.current % ring.count] : 0);
  render::EnableClientArray(299);
  render::SetPositionArray(3, 353, 32, reinterpret_cast<const void*>(uintptr_t{0}));
  render::EnableClientArray(301);
  render::SetColorArray(4, 348, 32, reinterpret_cast<const void*>(uintptr_t{12}));
  render::SelectClientTextureUnit(render::kTextureUnitBase);
  render::EnableClientArray(303);
  render::SetTexCoordArray(2, 353, 32, reinterpret_cast<const void*>(uintptr_t{16}));
  render::EnableAttributeArray(5);
  render::SetAttributeArray(5, 1, 353, 0, 32, reinterpret_cast<const void*>(uintptr_t{24}));
  render::EnableAttributeArray(4);
  render::SetAttributeArray(4, 1, 353, 0, 32, reinterpret_cast<const void*>(uintptr_t{28}));
}

// 5. The programs.
void EnableBatchPrograms() {
  render::EnableShaderPrograms(1);
  render::ResetShaderSelectors();
  render::SetVariantWord(3, 3);
}

// 6. Batch by batch, each non-empty draw list with its state, then its runs.
void DrawBatchRecords(BoardDisplayObject& display) {
  const DisplayBatchBlock& b = display.batches;
  const FrameRuns& frame = Runs();
  const int32_t n = static_cast<int32_t>(b.batches.size());
  for (int32_t k = 0; k < n; ++k) {
    const BatchRecord& record = b.batches[static_cast<uint32_t>(k)];
    float rect[4];
    SetScreenViewport(ComputeBatchViewport(rect, display, &record.parameters[0], &record.parameters[2]));
    for (uint32_t list = 0; list < kDrawListCount; ++list) {
      const uint32_t start = record.startCounts[list];
      const uint32_t end = record.endCounts[list] < b.drawLists[list].size() ? record.endCounts[list]
                                                                             : b.drawLists[list].size();
      if (start >= end) continue;
      ApplyDrawListState(display, static_cast<int32_t>(list), k, n);
      for (uint32_t r = frame.begin[k][list]; r < frame.end[k][list]; ++r) {
        const DrawRun& run = frame.runs[r];
        DrawBatchGeometry(display, *run.entry, run.first, run.count);
      }
    }
  }
}

// 7. The programs and arrays put back.
void ResetBatchArrays() {
  render::ResetShaderSelectors();
  render::UnbindShaderPrograms();
  render::EnableShaderPrograms(0);
  render::DisableClientArray(299);
  render::DisableClientArray(300);
  render::DisableClientArray(301);
  render::SelectClientTextureUnit(render::kTextureUnitBase);
  render::DisableClientArray(303);
  render::DisableAttributeArray(5);
  render::DisableAttributeArray(4);
  render::BindBufferObject(render::kTargetArrayBuffer, 0);
}

// 8. The ring moves on.
void AdvanceVertexRing(VertexBufferRing& ring) {
  if (ring.count > 0) ring.current = (ring.current + 1) % ring.count;
}

// 9. Texture and state reset.
void ResetBatchTextureState() {
  BindShadingRampTexture(0);
  render::SetActiveTextureUnit(render::kTextureUnitBase);
  render::DisableCapability(286);
  render::DisableCapability(922);
  render::BindTextureObject(286, 0);
  render::BindTextureObject(922, 0);
  render::DisableCapability(172);
  render::DisableCapability(166);
  render::DisableCapability(141);
  render::DisableCapability(295);
  render::SetDepthWriteEnabled(1);
  render::SetDepthCompare(22);
  render::SetPolygonOffset(0.0f, 0.0f);
  render::DisableCapability(1339);
}

}  // namespace

void DrawPolygonBatches(BoardDisplayObject& display) {
  DisplayBatchBlock& b = display.batches;
  SetFixedBatchState(display);
  SortTranslucentDrawLists(b);
  uint32_t skipped = 0;
  CopyBatchVertices(b, display.vertexRing, &skipped);
  DeclareBatchArrays(display.vertexRing);
  EnableBatchPrograms();
  DrawBatchRecords(display);
  if (skipped != 0)
    rex::log::Warning(kBoardDisplayLog, "{} polygons of the frame lie outside its {} vertices or the buffer; not drawn",
                      skipped, b.vertexCount);
  ResetBatchArrays();
  AdvanceVertexRing(display.vertexRing);
  ResetBatchTextureState();
}

}  // namespace title::display
