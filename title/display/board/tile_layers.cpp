// The tile renderer's set-up, its texel conversions (patterns, colours, layer masks), the four
// static page grids the page pass draws, the per-frame texture update from the board's snapshot
// and the snapshot's register ring.
#include <cstring>

#include "rex/base/log.h"
#include "title/memory/memory.h"
#include "title/display/board/board_display.h"
#include "title/display/board/board_log.h"
#include "title/display/board/tile_layers.h"
#include "title/display/display_constants.h"
#include "title/display/display_values.h"
#include "title/render/render.h"

namespace title::display {
namespace {

constexpr uint32_t kPatternTiles = 16384;
constexpr uint32_t kPatternTileBytes = 32;
constexpr uint32_t kPatternExtent = 1024;
constexpr uint32_t kColourCount = 4096;
constexpr uint32_t kMaskRows = 384;
constexpr uint32_t kMaskRowBytes = 8;
constexpr uint32_t kMaskTexelStride = 128;
// Where the snapshot's display RAM copy keeps the four tile maps (8 KB each, in the board's own
// little-endian order) and the four line tables (512 big-endian entries each).
constexpr uint32_t kSnapshotTileMapsOffset = 0;
constexpr uint32_t kSnapshotTileMapBytes = 0x2000;
constexpr uint32_t kSnapshotLineTablesOffset = 0x8000;
constexpr uint32_t kSnapshotLineTableBytes = 0x400;
// One row of the line-table texture: 384 entries.
constexpr uint32_t kLineTableRowBytes = 768;

// Zero-initialised storage: no constructor runs before main.
constinit PageGrid g_page_grids[4]{};
// The buffer's title address (0: none), resolved at each use, so a run that has put a new
// arena in place since the set-up reaches the buffer in it, not memory of the old one.
constinit uint32_t g_tile_buffer = 0;
// The five texture records, kept here rather than in the buffer's record words (they are host
// objects); null until set-up.
constinit render::TextureRecord* g_tile_textures[kTileTextureCount] = {};
constinit float g_clear_colour[3] = {0.0f, 0.0f, 0.0f};

// The mask bytes each half of the mask texture was last converted from, and where to: a mask
// as the frame before (most frames) is not converted again. `texels` null: nothing converted
// since the set-up, which clears the buffer.
struct ConvertedMask {
  const uint8_t* texels;
  uint8_t bytes[kMaskRows * kMaskRowBytes];
};
constinit ConvertedMask g_converted_masks[2] = {};

// ConvertLayerMask, unless `destination` already holds the conversion of these very bytes.
void ConvertLayerMaskIfChanged(ConvertedMask& last, rex::ByteView mask, uint8_t* destination) {
  constexpr size_t kBytes = sizeof last.bytes;
  if (destination == nullptr || mask.size() < kBytes) return;
  if (last.texels == destination && std::memcmp(last.bytes, mask.data(), kBytes) == 0) return;
  ConvertLayerMask(mask, destination);
  std::memcpy(last.bytes, mask.data(), kBytes);
  last.texels = destination;
}

struct TileTextureShape {
  uint32_t key, format;
  int32_t width, height;
  uint32_t offset, bytes;
};
constexpr TileTextureShape kTileTextures[kTileTextureCount] = {
    {0x26000000, 447, 1024, 1024, kPatternTexelsOffset, 1048576},
    {0x26000001, 452, 128, 128, kTileMapTexelsOffset, 32768},
    {0x26000002, 470, 2048, 2, kColourTexelsOffset, 16384},
    {0x26000003, 452, 384, 4, kLineTableTexelsOffset, 3072},
    {0x26000004, 447, 128, 384, kLayerMaskTexelsOffset, 49152},
};

uint8_t Channel(uint32_t five_bits) { return static_cast<uint8_t>(five_bits * 255u / 31u); }

}  // namespace

void ConvertPatternTiles(uint8_t* texels, rex::ByteView data) {
  if (texels == nullptr || data.size() < size_t{kPatternTiles} * kPatternTileBytes) return;
  // Every tile lies inside the data (checked above): its bytes are read without a check each.
  const uint8_t* patterns = data.data();
  for (uint32_t t = 0; t < kPatternTiles; ++t) {
    const uint8_t* tile = patterns + size_t{t} * kPatternTileBytes;
    uint8_t* corner = texels + size_t{8 * (t / 128)} * kPatternExtent + 8 * (t % 128);
    for (uint32_t y = 0; y < 8; ++y) {
      uint8_t* row = corner + size_t{y} * kPatternExtent;
      for (uint32_t k = 0; k < 4; ++k) {
        const uint8_t b = tile[4 * y + k];
        row[2 * k] = b & 0x0Fu;
        row[2 * k + 1] = static_cast<uint8_t>(b >> 4);
      }
    }
  }
}

void ConvertColourTable(rex::ByteView colours, uint8_t* destination) {
  if (destination == nullptr || colours.size() < size_t{kColourCount} * 2) return;
  for (uint32_t i = 0; i < kColourCount; ++i) {
    const uint32_t c = colours.Le16(size_t{i} * 2);
    uint8_t* texel = destination + size_t{i} * 4;
    texel[0] = Channel((c >> 10) & 31u);
    texel[1] = Channel((c >> 5) & 31u);
    texel[2] = Channel(c & 31u);
    texel[3] = 255;
  }
}

void ConvertLayerMask(rex::ByteView mask, uint8_t* destination) {
  if (destination == nullptr || mask.size() < size_t{kMaskRows} * kMaskRowBytes) return;
  // Every row lies inside the mask (checked above): its bytes are read without a check each.
  for (uint32_t row = 0; row < kMaskRows; ++row) {
    const uint8_t* bits = mask.data() + size_t{row} * kMaskRowBytes;
    uint8_t* out = destination + size_t{row} * kMaskTexelStride;
    for (uint32_t x = 0; x < 64; ++x) out[x] = (bits[x / 8] >> (7 - x % 8)) & 1u ? 255 : 0;
  }
}

void BuildPageGrid(uint32_t index) {
  if (index >= 4) return;
  const DisplayTitleValues& values = CurrentDisplayTitleValues();
  const PageGridDescriptor& d = values.pageGrids[index];
  // Each edge is the previous one plus the step, rounded to single precision as it goes.
  float xs[65], ys[65];
  xs[0] = d.x0;
  ys[0] = d.y0;
  for (uint32_t i = 0; i < 64; ++i) {
    xs[i + 1] = xs[i] + values.pageGridStep;
    ys[i + 1] = ys[i] + values.pageGridStep;
  }
  PageGrid& grid = g_page_grids[index];
  uint32_t q = 0;
  for (uint32_t r = 0; r < 64; ++r)
    for (uint32_t c = 0; c < 64; ++c, ++q) {
      const float corners[4][2] = {{xs[c], ys[r]}, {xs[c], ys[r + 1]}, {xs[c + 1], ys[r + 1]}, {xs[c + 1], ys[r]}};
      for (uint32_t k = 0; k < 4; ++k) {
        float* p = &grid.positions[(4 * q + k) * 3];
        p[0] = corners[k][0];
        p[1] = corners[k][1];
        p[2] = 0.0f;
        // Unsigned: a column base past 191 would carry into the row byte, which the bases the
        // title's values reader accepts never do.
        grid.attributes[4 * q + k] = (d.columnBase + c) | ((d.rowBase + r) & 0xFFu) << 8 | k << 16;
      }
    }
}

const PageGrid* GetPageGrid(uint32_t index) { return index < 4 ? &g_page_grids[index] : nullptr; }

uint8_t* CurrentTileLayerBuffer() {
  return g_tile_buffer != 0 && rex::memory::CurrentArena() != nullptr ? memory::HostPointer(g_tile_buffer) : nullptr;
}
render::TextureRecord* TileTexture(uint32_t index) { return index < kTileTextureCount ? g_tile_textures[index] : nullptr; }
const float* TileLayerClearColour() { return g_clear_colour; }

uint32_t GetTileBufferSize() { return kTileLayerBufferSize; }

uint32_t InitTileRenderer(uint32_t buffer, uint32_t size) {
  if (buffer == 0 || buffer % 16 != 0 || static_cast<int32_t>(size) < static_cast<int32_t>(kTileLayerBufferSize)) {
    rex::log::Error(kBoardDisplayLog, "tile buffer {:#010x} of {} bytes refused (16-byte aligned, {} bytes wanted)",
                    buffer, size, kTileLayerBufferSize);
    g_tile_buffer = 0;
    for (render::TextureRecord*& t : g_tile_textures) t = nullptr;  // an earlier set-up's are not ours now
    return 0;
  }
  g_tile_buffer = buffer;
  uint8_t* b = CurrentTileLayerBuffer();
  std::memset(b, 0, kTileLayerBufferSize);
  for (ConvertedMask& m : g_converted_masks) m.texels = nullptr;
  for (uint32_t i = 0; i < 4; ++i) BuildPageGrid(i);
  render::SetTextureUploadFlag(1);
  for (uint32_t i = 0; i < kTileTextureCount; ++i) {
    const TileTextureShape& t = kTileTextures[i];
    g_tile_textures[i] = render::CreateTexture(t.key, t.format, t.width, t.height, b + t.offset, t.bytes);
  }
  render::SetTextureUploadFlag(0);
  // Every target is set up even when one fails; a target without its surface draws nothing.
  // They start empty: set-up runs once a process, and whatever a target held from an earlier
  // one belongs to a texture manager that may be gone, so it is dropped, not released.
  for (LayerTargetRecord* t : {&PageTarget(), &BackLayerTarget(), &FrontLayerTarget()}) {
    t->target.colorSurface = nullptr;
    t->target.depthSurface = nullptr;
    t->target.framebufferIds = nullptr;
    t->target.framebufferIdBlock = 0;
    t->texture = nullptr;
  }
  const int32_t page = InitRenderTargetRecord(PageTarget(), kPageTargetExtent, kPageTargetExtent);
  const int32_t back = InitRenderTargetRecord(BackLayerTarget(), kLayerTargetWidth, kLayerTargetHeight);
  const int32_t front = InitRenderTargetRecord(FrontLayerTarget(), kLayerTargetWidth, kLayerTargetHeight);
  g_clear_colour[0] = g_clear_colour[1] = g_clear_colour[2] = 0.0f;
  return page != 0 && back != 0 && front != 0 ? 1 : 0;
}

void UpdateTileTextures(uint8_t patterns_changed, uint8_t colours_changed, const board::DisplaySnapshot& snapshot) {
  uint8_t* b = CurrentTileLayerBuffer();
  if (b == nullptr) return;
  render::SetTextureUploadFlag(1);
  if (patterns_changed != 0) {
    ConvertPatternTiles(b + kPatternTexelsOffset, snapshot.PatternRam());
    render::UploadTextureData(g_tile_textures[0], b + kPatternTexelsOffset);
  }
  // The four maps, each 64 rows of 128 bytes, into the quarters of the 128 x 128 texture.
  const rex::ByteView maps = snapshot.DisplayRamCopy().Sub(kSnapshotTileMapsOffset, 4 * kSnapshotTileMapBytes);
  for (uint32_t m = 0; m < 4; ++m)
    for (uint32_t row = 0; row < 64; ++row) {
      uint8_t* out = b + kTileMapTexelsOffset + (size_t{64 * (m / 2) + row} * 128 + 64 * (m % 2)) * 2;
      maps.Copy(size_t{m} * kSnapshotTileMapBytes + size_t{row} * 128, out, 128);
    }
  render::UploadTextureData(g_tile_textures[1], b + kTileMapTexelsOffset);
  if (colours_changed != 0) {
    ConvertColourTable(snapshot.TileTableCopy(), b + kColourTexelsOffset);
    render::UploadTextureData(g_tile_textures[2], b + kColourTexelsOffset);
  }
  // The snapshot's line tables and the texture's rows stand in the order of sets 0, 2, 1, 3.
  constexpr uint32_t kLineSets[4] = {0, 2, 1, 3};
  uint32_t copied = 0;
  for (uint32_t r = 0; r < 4; ++r) {
    const rex::ByteView table =
        snapshot.DisplayRamCopy().Sub(kSnapshotLineTablesOffset + r * kSnapshotLineTableBytes, kSnapshotLineTableBytes);
    const rex::MutableByteView row{b + kLineTableTexelsOffset + size_t{r} * kLineTableRowBytes, kLineTableRowBytes};
    copied |= board::ReadSnapshotLayerValueD(snapshot, kLineSets[r], table, row, kLineTableRowBytes / 2);
  }
  if (copied != 0) render::UploadTextureData(g_tile_textures[3], b + kLineTableTexelsOffset);
  bool masked = false;
  if (board::ReadSnapshotLayerValue(snapshot, 0) == 0) {
    ConvertLayerMaskIfChanged(g_converted_masks[0], snapshot.LineTableA(), b + kLayerMaskTexelsOffset);
    masked = true;
  }
  if (board::ReadSnapshotLayerValue(snapshot, 1) == 0) {
    ConvertLayerMaskIfChanged(g_converted_masks[1], snapshot.LineTableB(), b + kLayerMaskTexelsOffset + 64);
    masked = true;
  }
  if (masked) render::UploadTextureData(g_tile_textures[4], b + kLayerMaskTexelsOffset);
  render::SetTextureUploadFlag(0);
}

void QueueTileUpload(board::DisplaySnapshot& snapshot) {
  const uint32_t old_index = snapshot.WriteIndex();
  const uint32_t new_index = old_index + 1 >= 2 ? 0 : old_index + 1;
  snapshot.SetWriteIndex(static_cast<uint8_t>(new_index));
  // The new entry starts as the registers of the frame before.
  for (uint32_t r = 0; r < 8; ++r) snapshot.SetLayerRegister(new_index, r, snapshot.LayerRegister(old_index, r));
  if (snapshot.SetCount() < 2) {
    snapshot.SetSetCount(static_cast<uint16_t>(snapshot.SetCount() + 1));
  } else {
    const uint32_t read = snapshot.ReadIndex() + 1u >= 2 ? 0 : snapshot.ReadIndex() + 1u;
    snapshot.SetReadIndex(static_cast<uint8_t>(read));
  }
}

}  // namespace title::display
