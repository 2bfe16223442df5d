// Texture image definition: format words from the title's internal formats and pixel layouts,
// the tiled decision, platform texture creation (in platform memory, in heap memory of the
// record's own, or over a pixel buffer's memory), the unfiltered view of four-half-float
// textures, and the copies of a level into the texture memory. Every copy is handed to the
// GPU: the console's GPU read the memory, our device uploads what is flushed.
#include <algorithm>
#include <bit>
#include <cstring>

#include "title/memory/memory.h"
#include "title/render/render_log.h"
#include "title/render/textures/textures.h"

namespace title::render {
namespace {

namespace d3d = platform::d3d;

constexpr uint32_t kTextureHeapKind = 2;

enum class Kind { kPlain, kExpanded, kDepth, kFloat, kCompressed };

struct FormatInfo {
  uint32_t word;       // format word without the selectors and the tiled bit (or fixed)
  bool selectors;      // the layout's selectors go to bits 18-29
  bool takes_tiling;   // the tiled bit is T (otherwise fixed in `word`)
  uint32_t texel_bytes;
  uint32_t source_bytes;
  Kind kind;
};

bool LookUpFormat(uint32_t internal, FormatInfo* f) {
  switch (internal) {
    case 443:
    case 447: *f = {0x02, true, true, 1, 1, Kind::kPlain}; return true;
    case 452: *f = {0x0A, true, true, 2, 2, Kind::kPlain}; return true;
    case 462:
    case 469: *f = {0x43, true, true, 2, 2, Kind::kPlain}; return true;
    case 463: *f = {0x06, true, true, 4, 3, Kind::kExpanded}; return true;
    case 468: *f = {0x4F, true, true, 2, 2, Kind::kPlain}; return true;
    case 470: *f = {0x06, true, true, 4, 4, Kind::kPlain}; return true;
    case 386:
    case 642: *f = {0x2DA00196, false, false, 4, 4, Kind::kDepth}; return true;
    case 641: *f = {0x1A220158, false, false, 2, 2, Kind::kDepth}; return true;
    case 824: *f = {0x0002ABA6, true, false, 16, 16, Kind::kFloat}; return true;
    case 826: *f = {0x0002AB5D, true, false, 8, 16, Kind::kFloat}; return true;
    case 1191: *f = {0x0002ABA4, true, false, 4, 4, Kind::kFloat}; return true;
    case 1196: *f = {0x0002AA9C, true, false, 4, 8, Kind::kFloat}; return true;
    case 2026: *f = {0x2A200012, false, true, 8, 8, Kind::kCompressed}; return true;
    case 2027: *f = {0x1A200012, false, true, 8, 8, Kind::kCompressed}; return true;
    case 2028: *f = {0x1A200013, false, true, 16, 16, Kind::kCompressed}; return true;
    case 2029: *f = {0x1A200014, false, true, 16, 16, Kind::kCompressed}; return true;
    default: return false;
  }
}

enum class Shape { kLine, k2D, kOwnKind, kCube };

// A left shift of a size by a level, as a signed 32-bit value (a shift of 32 or more gives 0).
int32_t Scaled(uint32_t size, uint32_t level) { return level >= 32 ? 0 : static_cast<int32_t>(size << level); }

rex::memory::GuestArena* Arena() { return rex::memory::CurrentArena(); }

void FlushNow(const uint8_t* address, size_t size) {
  if (d3d::Device* device = OwnedDevice(); device && address && size) device->FlushRangeForGpu(address, static_cast<uint32_t>(size), 0);
}

// The range the copies of a chain wrote, handed over at once.
void FlushPending(TextureObjectState& state) {
  uint8_t* begin = state.pendingFlushBegin;
  const size_t size = static_cast<size_t>(state.pendingFlushEnd - begin);
  state.pendingFlushBegin = state.pendingFlushEnd = nullptr;
  state.pendingFlushTexture = nullptr;
  if (begin != nullptr) FlushNow(begin, size);
}

// A copy's bytes in `texture` to the GPU: now, or with the rest of the chain being defined when
// they are of the texture whose ranges are pending (another texture's hand those over first).
void Flush(const d3d::Texture* texture, const uint8_t* address, size_t size) {
  TextureObjectState& state = Globals().textures;
  const uint8_t* memory = texture != nullptr ? texture->cpu() : nullptr;
  const bool inside = memory != nullptr && address >= memory && size <= texture->size() &&
                      static_cast<size_t>(address - memory) <= texture->size() - size;
  if (state.deferFlushes == 0 || !inside || size == 0) {
    FlushNow(address, size);
    return;
  }
  if (state.pendingFlushTexture != texture) FlushPending(state);
  uint8_t* const begin = const_cast<uint8_t*>(address);
  uint8_t* const end = begin + size;
  if (state.pendingFlushBegin == nullptr) {
    state.pendingFlushTexture = texture;
    state.pendingFlushBegin = begin;
    state.pendingFlushEnd = end;
    return;
  }
  state.pendingFlushBegin = std::min(begin, state.pendingFlushBegin);
  state.pendingFlushEnd = std::max(end, state.pendingFlushEnd);
}

// Whether the record's platform texture still holds this level of this format.
bool Fits(const TextureObjectRecord& r, Shape shape, uint32_t face, uint32_t level, uint32_t width, uint32_t height) {
  const d3d::Texture* t = r.texture;
  if ((t->format & ~0x100u) != (r.formatWord & ~0x100u) || level >= t->levels || t->levels != r.maxLevel + 1) return false;
  const uint32_t type = shape == Shape::kCube ? d3d::kTextureTypeCube : shape == Shape::kLine ? d3d::kTextureTypeLine : d3d::kTextureType2D;
  if (t->type != type || face >= t->faces()) return false;
  const d3d::LevelLayout l = t->Level(face, level);
  return width <= l.width && (shape == Shape::kLine || height <= l.height);
}

void ClearLevelCache(TextureObjectRecord& r) {
  std::memset(r.levelAddress, 0, sizeof r.levelAddress);
  std::memset(r.levelPitch, 0, sizeof r.levelPitch);
}

// Step 10: the platform texture of a record without one. False when none could be made.
bool CreateTexture(TextureObjectState& state, TextureObjectRecord& r, Shape shape, uint32_t width, uint32_t height,
                   const void* data) {
  const bool fills = state.fillsEveryLevel != 0;
  state.fillsEveryLevel = 0;
  d3d::Device* device = OwnedDevice();
  if (device == nullptr) return false;
  const uint32_t levels = r.maxLevel + 1;
  if (shape == Shape::k2D) {
    const uint32_t l = r.maxLevel;
    const bool small_chain = data == nullptr && l > 0 &&
                             ((l < 32 ? r.levelWidth[0] >> l : 0) <= 16 || (l < 32 ? r.levelHeight[0] >> l : 0) <= 16);
    if (small_chain) {
      auto* header = memory::TitleNew<d3d::Texture>();
      const uint32_t size = d3d::InitTextureHeaderB(width, height, levels, 0, r.formatWord, 0, 1, 0, 0xFFFFFFFF, 0, header, 0, 0);
      const uint32_t block = memory::HeapAllocate(kTextureHeapKind, size, kTextureAllocationTag, 0);
      uint8_t* memory = block && Arena() ? Arena()->Translate(block, size) : nullptr;
      if (memory == nullptr) {
        rex::log::Warning(kRenderLog, "texture {}: no heap memory for {} bytes", r.id, size);
        if (block) memory::HeapFree(kTextureHeapKind, block);
        memory::TitleDelete(header);
        return false;
      }
      r.ownMemory = block;
      r.texture = header;
      d3d::PlaceTextureMemory(header, memory);
      r.flags |= kTextureOwnsMemory;
    } else if (fills && data != nullptr) {
      r.texture = device->CreateTextureObjectToFill(width, height, 1, levels, 0, r.formatWord, 0, d3d::kTextureType2D);
    } else {
      r.texture = device->CreateTextureObject(width, height, 1, levels, 0, r.formatWord, 0, d3d::kTextureType2D);
    }
    if (r.texture && r.formatWord == 0x1A22AB5D) {
      r.unfilteredView = memory::TitleNew<d3d::Texture>();
      d3d::InitTextureHeaderA(width, height, levels, 0, 0x1A22AB60, 0, 0, 0, 0, r.unfilteredView, 0, 0);
      uint8_t* base = r.texture->cpu();
      base = base ? reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(base) & ~uintptr_t{0xFFF}) : nullptr;
      d3d::SetTextureBaseAddress(r.unfilteredView, base, nullptr);
    }
  } else if (shape == Shape::kCube) {
    r.texture = device->CreateTextureObject(width, width, 6, levels, 0, r.formatWord, 0, d3d::kTextureTypeCube);
  } else if (shape == Shape::kLine) {
    r.texture = device->CreateTextureObject(width, 1, 1, levels, 0, r.formatWord, 0, d3d::kTextureTypeLine);
  } else {
    return false;
  }
  if (r.texture == nullptr) rex::log::Warning(kRenderLog, "texture {}: the platform texture could not be made", r.id);
  return r.texture != nullptr;
}

// Initialises a header over a pixel buffer for this call (step 9.4); false for the kind of 514.
bool InitBufferHeader(d3d::Texture* header, Shape shape, uint32_t width, uint32_t height, uint32_t levels,
                      uint32_t format) {
  switch (shape) {
    case Shape::k2D: d3d::InitTextureHeaderA(width, height, levels, 0, format, 0, 0, 0xFFFFFFFF, 0, header, 0, 0); return true;
    case Shape::kCube: d3d::InitTextureHeaderD(width, levels, 0, format, 0, 0, 0xFFFFFFFF, header, 0, 0); return true;
    case Shape::kLine: d3d::InitTextureHeaderC(width, levels, 0, format, 0, 0, 0xFFFFFFFF, header, 0, 0); return true;
    default: return false;
  }
}

void LinearCopy(const d3d::Texture* texture, const FormatInfo& f, uint32_t internal, uint32_t type, uint32_t units,
                uint32_t rows, const uint8_t* source, uint8_t* dest, uint32_t pitch) {
  if (rows == 0 || units == 0) return;
  if (f.kind == Kind::kExpanded) {
    for (uint32_t y = 0; y < rows; ++y) {
      const uint8_t* s = source + size_t{y} * units * 3;
      uint8_t* d = dest + size_t{y} * pitch;
      for (uint32_t x = 0; x < units; ++x) {
        d[4 * x] = s[3 * x];
        d[4 * x + 1] = s[3 * x + 1];
        d[4 * x + 2] = s[3 * x + 2];
        d[4 * x + 3] = 0xFF;
      }
    }
  } else if ((internal == 826 || internal == 1196) && type == 353) {
    const uint32_t floats = f.source_bytes / 4 * units;
    for (uint32_t y = 0; y < rows; ++y) {
      const uint8_t* s = source + size_t{y} * f.source_bytes * units;
      uint8_t* d = dest + size_t{y} * pitch;
      for (uint32_t i = 0; i < floats; ++i) {
        float v;
        std::memcpy(&v, s + 4 * i, 4);
        const uint16_t h = FloatToHalf(v);
        std::memcpy(d + 2 * i, &h, 2);  // host order, as the device reads half floats
      }
    }
  } else {
    const uint32_t row = units * f.texel_bytes;
    if (pitch == row) {
      d3d::CopyMemoryBlocks(dest, source, size_t{row} * rows);
    } else {
      for (uint32_t y = 0; y < rows; ++y) d3d::CopyMemoryBlocks(dest + size_t{y} * pitch, source + size_t{y} * row, row);
    }
  }
  Flush(texture, dest, size_t{pitch} * (rows - 1) + size_t{units} * f.texel_bytes);
}

}  // namespace

int32_t LayoutSelectors(uint32_t layout) {
  switch (layout) {
    case 0:
    case 392: return 0x688;
    case 386: return 0xB68;
    case 387: return 0xA24;
    case 388: return 0xB04;
    case 389: return 0xB20;
    case 390: return 0x124;
    case 391: return 0xA88;
    case 393: return 0xA00;
    case 394: return 0x200;
    case 456: return 0x000;
    case 526: return 0xA0A;
    case 527: return 0x60A;
    default: return -1;
  }
}

uint16_t FloatToHalf(float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  const auto sign = static_cast<uint16_t>((bits >> 16) & 0x8000);
  const uint32_t magnitude = bits & 0x7FFFFFFF;
  // Past 65504 (infinity and NaN too) the largest finite half, on purpose: 0x7FFF would be a NaN.
  if (magnitude > 0x477FE000) return sign | 0x7BFF;
  const uint32_t exponent = magnitude >> 23;
  if (exponent <= 112) return sign;
  return static_cast<uint16_t>(sign | (((magnitude >> 13) - 0x1C000) & 0x7FFF));
}

namespace {

// Whether the definition goes tiled: not while uploads are linear, not below 32 texels a side,
// always without data (the texture is made for a later copy), never for line textures.
uint32_t TiledDecision(const TextureObjectState& state, uint32_t target, uint32_t level, uint32_t width,
                       uint32_t height, const void* data) {
  uint32_t tiled = state.uploadFlag == 0 ? 1 : 0;
  if (Scaled(width, level) < 32 || Scaled(height, level) < 32) tiled = 0;
  if (data == nullptr) tiled = 1;
  if (target == 285) tiled = 0;
  return tiled;
}

// The pixel buffer a definition reads: the buffer object bound last, while it has a data block.
const BufferObject* BoundPixelBuffer() {
  const BufferObject* buffer = Globals().bufferObjects.lastBound;
  return buffer && buffer->memory != 0 ? buffer : nullptr;
}

// The texture shape, target slot and cube face of `target`; false for a target that defines no
// image.
bool ResolveTarget(uint32_t target, bool cube_face, Shape* shape, int* slot, uint32_t* face) {
  *face = 0;
  switch (target) {
    case 285: *shape = Shape::kLine, *slot = 0; return true;
    case 286: *shape = Shape::k2D, *slot = 0; return true;
    case 514: *shape = Shape::kOwnKind, *slot = 1; return true;
    case 922: *shape = Shape::k2D, *slot = 3; return true;
    default:
      if (target < 584 || target > 589) return false;
      *shape = Shape::kCube, *slot = 2, *face = cube_face ? target - 584 : 0;
      return true;
  }
}

// The record's format word, texel size, kind flags and the level's size; answers the word.
uint32_t WriteRecordFormat(TextureObjectRecord& r, const FormatInfo& f, int32_t selectors, uint32_t tiled,
                           uint32_t level, uint32_t width, uint32_t height) {
  uint32_t word = f.word;
  if (f.selectors) word |= static_cast<uint32_t>(selectors) << 18;
  if (f.takes_tiling) word |= tiled << 8;
  r.bytesPerTexel = f.texel_bytes;
  r.formatWord = word;
  r.flags = f.kind == Kind::kDepth ? (r.flags | kTextureDepth) : (r.flags & ~kTextureDepth);
  r.flags = f.kind == Kind::kCompressed ? (r.flags | kTextureCompressed) : (r.flags & ~kTextureCompressed);
  r.levelWidth[level] = width;
  r.levelHeight[level] = height;
  return word;
}

// The pixel-buffer path: the texture reads the buffer's memory at the offset `data`; nothing is
// copied.
void PlaceOnPixelBuffer(TextureObjectState& state, TextureObjectRecord& r, const BufferObject& buffer, Shape shape,
                        uint32_t width, uint32_t height, uint32_t word, const void* data) {
  rex::memory::GuestArena* arena = Arena();
  const uintptr_t offset = reinterpret_cast<uintptr_t>(data);
  if (shape == Shape::kOwnKind || arena == nullptr) return;
  d3d::Texture probe;
  InitBufferHeader(&probe, shape, width, height, r.maxLevel + 1, word);
  if (offset > buffer.storageSize || probe.MemorySize() > buffer.storageSize - offset) {
    rex::log::Warning(kRenderLog, "texture {}: {} bytes at {} do not fit the pixel buffer's {}", r.id,
                      probe.MemorySize(), offset, buffer.storageSize);
    return;
  }
  uint8_t* memory = arena->ToHost(buffer.memory) + offset;
  uint32_t attached = 0;
  if (r.texture && (r.flags & kTextureOnPixelBuffer) == 0) {
    FlushPending(state);
    attached = UnbindRecordFromSampler(state, state.activeUnit, &r);
    ReleaseRecordTexture(state, r);
    ClearLevelCache(r);
  }
  if (r.texture) {
    attached = UnbindRecordFromSampler(state, state.activeUnit, &r);
  } else {
    r.texture = memory::TitleNew<d3d::Texture>();
    r.flags |= kTextureOnPixelBuffer;
  }
  InitBufferHeader(r.texture, shape, width, height, r.maxLevel + 1, word);
  d3d::PlaceTextureMemory(r.texture, memory);
  ClearLevelCache(r);
  if (attached) BindRecordTexture(state, state.activeUnit, &r);
}

// Creation, also when the record's texture no longer holds this level (kept: the record's id and
// sampler fields). False when a texture the record lacked could not be made.
bool EnsureTexture(TextureObjectState& state, TextureObjectRecord& r, Shape shape, uint32_t face, uint32_t level,
                   uint32_t width, uint32_t height, const void* data) {
  if (r.texture && shape != Shape::kOwnKind && !Fits(r, shape, face, level, width, height)) {
    FlushPending(state);
    const uint32_t attached = UnbindRecordFromSampler(state, state.activeUnit, &r);
    ReleaseRecordTexture(state, r);
    ClearLevelCache(r);
    if (CreateTexture(state, r, shape, width, height, data) && attached) BindRecordTexture(state, state.activeUnit, &r);
  } else if (r.texture == nullptr) {
    ClearLevelCache(r);
    if (!CreateTexture(state, r, shape, width, height, data)) return false;
  }
  return true;
}

// The level's memory and pitch, read from the texture's header once and then kept in the
// record's level cache; null when there is no device or the texture has no such level. Nothing
// is locked: the copy that follows hands the bytes it writes to the GPU itself. The active
// unit's sampler is left as a lock of the level leaves it: with the record's texture when it
// held the texture, its unfiltered view or nothing.
uint8_t* LevelMemory(TextureObjectState& state, TextureObjectRecord& r, uint32_t face, uint32_t level,
                     uint32_t* pitch) {
  const uint32_t entry = kTextureLevelCount * face + level;
  if (r.levelAddress[entry] == nullptr) {
    const d3d::Texture* t = r.texture;
    if (OwnedDevice() == nullptr) return nullptr;
    if (UnbindRecordFromSampler(state, state.activeUnit, &r)) BindRecordTexture(state, state.activeUnit, &r);
    if (t->cpu() == nullptr || level >= t->levels || face >= t->faces()) return nullptr;
    const d3d::LevelLayout l = t->Level(face, level);
    r.levelAddress[entry] = t->cpu() + l.offset;
    r.levelPitch[entry] = l.pitch;
  }
  *pitch = r.levelPitch[entry];
  return r.levelAddress[entry];
}

// The tiled copy of `units` by `rows` into the level; 3-byte pixels are expanded first. False
// when there is no memory to expand them or the tiled copy refuses the level.
bool CopyTiled(const TextureObjectRecord& r, const FormatInfo& f, uint32_t word, uint32_t face, uint32_t level,
               uint32_t units, uint32_t rows, const uint8_t* source, uint8_t* dest, uint32_t pitch) {
  uint32_t temp = 0;
  if (f.kind == Kind::kExpanded) {
    const uint64_t bytes = uint64_t{units} * rows * 4;
    temp = bytes <= 0xFFFFFFFF ? memory::OperatorNewNothrow(static_cast<uint32_t>(bytes)) : 0;
    if (temp == 0) {
      rex::log::Warning(kRenderLog, "texture {}: no memory to expand {} pixels", r.id, uint64_t{units} * rows);
      return false;
    }
    uint8_t* t = memory::HostPointer(temp);
    for (uint64_t i = 0; i < uint64_t{units} * rows; ++i) {
      t[4 * i] = source[3 * i];
      t[4 * i + 1] = source[3 * i + 1];
      t[4 * i + 2] = source[3 * i + 2];
      t[4 * i + 3] = 0xFF;
    }
    source = t;
  }
  const uint32_t row_bytes = units * (f.kind == Kind::kExpanded ? 4 : f.texel_bytes);
  const d3d::LevelLayout l = r.texture->Level(face, level);
  bool copied = true;
  if (l.row_units == units && l.rows == rows) {
    copied = d3d::CopyTextureDataTiled(r.texture->width, r.texture->height, level, word & 0x3F, 0, dest, nullptr,
                                       source, row_bytes, nullptr);
    if (!copied) rex::log::Warning(kRenderLog, "texture {}: level {} was not copied", r.id, level);
  } else {
    // A definition smaller than the texture's level: its rows at the level's pitch.
    FormatInfo rows_only = f;
    rows_only.kind = Kind::kPlain;
    rows_only.texel_bytes = row_bytes / units;
    LinearCopy(r.texture, rows_only, 0, 0, units, rows, source, dest, pitch);
  }
  memory::OperatorDelete(temp);
  return copied;
}

// The copy of the definition's data into the level, tiled or linear as the format word says.
void CopyImage(TextureObjectState& state, TextureObjectRecord& r, const FormatInfo& f, uint32_t internal,
               uint32_t type, uint32_t word, Shape shape, uint32_t face, uint32_t level, uint32_t width,
               uint32_t height, const void* data) {
  uint32_t pitch = 0;
  uint8_t* dest = LevelMemory(state, r, face, level, &pitch);
  if (dest == nullptr) return;
  const bool compressed = f.kind == Kind::kCompressed;
  const uint32_t units = compressed ? (width < 4 ? 1 : width / 4) : width;
  const uint32_t rows = compressed ? (height < 4 ? 1 : height / 4) : (shape == Shape::kLine ? 1 : height);
  const auto* source = static_cast<const uint8_t*>(data);
  if ((word & 0x100) != 0) {
    if (!CopyTiled(r, f, word, face, level, units, rows, source, dest, pitch)) return;
  } else {
    LinearCopy(r.texture, f, internal, type, units, rows, source, dest, pitch);
  }
  r.flags |= kTextureImageCopied;
}

}  // namespace

void DefineTextureImageLocked(TextureObjectState& state, uint32_t target, uint32_t level, uint32_t internal,
                              uint32_t width, uint32_t height, uint32_t, uint32_t layout, uint32_t type,
                              const void* data, uint32_t) {
  bool cube_face = target >= 584 && target <= 589;
  const uint32_t tiled = TiledDecision(state, target, level, width, height, data);
  const BufferObject* source_buffer = BoundPixelBuffer();
  if (source_buffer || target == 922) {
    if (TextureObjectRecord* r922 = state.targetSlots[3]) r922->maxLevel = 0;
    cube_face = false;
  }
  if (level >= kTextureLevelCount) {
    rex::log::Warning(kRenderLog, "texture level {} is past the 13 levels; not defined", level);
    return;
  }
  const int32_t selectors = LayoutSelectors(layout);
  FormatInfo f;
  if (selectors < 0 || !LookUpFormat(internal, &f)) return;
  Shape shape;
  int slot;
  uint32_t face;
  if (!ResolveTarget(target, cube_face, &shape, &slot, &face)) return;
  TextureObjectRecord* record = state.targetSlots[slot];
  if (record == nullptr) return;  // nothing bound to the target
  TextureObjectRecord& r = *record;
  // The expansion of 3-byte pixels may find no memory and leave the level unwritten.
  if (f.kind == Kind::kExpanded) state.fillsEveryLevel = 0;
  const uint32_t word = WriteRecordFormat(r, f, selectors, tiled, level, width, height);
  if (source_buffer) {
    PlaceOnPixelBuffer(state, r, *source_buffer, shape, width, height, word, data);
    return;
  }
  if (!EnsureTexture(state, r, shape, face, level, width, height, data)) return;
  if (r.texture == nullptr || data == nullptr || shape == Shape::kOwnKind) return;
  CopyImage(state, r, f, internal, type, word, shape, face, level, width, height, data);
}

void BeginFilledTextureChain() {
  ScopedRenderLock lock;
  TextureObjectState& state = Globals().textures;
  FlushPending(state);
  state.fillsEveryLevel = 1;
  state.deferFlushes = 1;
}

void EndFilledTextureChain() {
  ScopedRenderLock lock;
  TextureObjectState& state = Globals().textures;
  state.fillsEveryLevel = 0;
  state.deferFlushes = 0;
  FlushPending(state);
}

void DefineTextureImage(uint32_t target, uint32_t level, uint32_t internal_format, uint32_t width, uint32_t height,
                        uint32_t border, uint32_t layout, uint32_t type, const void* data) {
  ScopedRenderLock lock;
  DefineTextureImageLocked(Globals().textures, target, level, internal_format, width, height, border, layout, type,
                           data, 0);
}

void DefineCompressedTextureImage(uint32_t target, uint32_t level, uint32_t internal_format, uint32_t width,
                                  uint32_t height, uint32_t border, uint32_t image_size, const void* data) {
  ScopedRenderLock lock;
  DefineTextureImageLocked(Globals().textures, target, level, internal_format, width, height, border, 0, 0, data,
                           image_size);
}

}  // namespace title::render
