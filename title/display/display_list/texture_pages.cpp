// Textures decoded from the board's texture memory, and the cache that keeps one per attribute.
//
// Mip level L >= 1 of a texture at virtual column c, row r lies at physical column C(L) +
// (c >> L), row R(L) + (r >> L), with C(1) = 1536, R(1) = 0, C(L) = C(L-1) + (1024 >> L) and
// R(L) = R(L-1) + (2048 >> L). The palette of a decode is 16 shades from the frame's palette
// record (bytes 0, 7, 15, ..., 119; the low six bits times four).
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "rex/base/prefetch.h"
#include "title/board/board.h"
#include "title/display/display_constants.h"
#include "title/display/display_list/display_list.h"
#include "title/render/render.h"

namespace title::display {

namespace {

constexpr uint32_t kBankBytes = 0x100000;
constexpr uint32_t kRowBytes = 1024;
constexpr uint32_t kPaletteRecordBytes = 128;
constexpr uint32_t kPrefetchRows = 8;
constexpr uint32_t kWrapS = 435, kWrapT = 436, kMaxAnisotropy = 1946;
constexpr uint32_t kWrapRepeat = 440, kWrapMirroredRepeat = 644;

uint32_t MipColumnBase(uint32_t level) {
  uint32_t c = 1536;
  for (uint32_t l = 2; l <= level; ++l) c += 1024u >> l;
  return c;
}
uint32_t MipRowBase(uint32_t level) {
  uint32_t r = 0;
  for (uint32_t l = 2; l <= level; ++l) r += 2048u >> l;
  return r;
}

// Decodes one row of w texels (two a byte, the low nibble first) into [shade, alpha] pairs at out
// and answers the end of what it wrote. With transparency, value 15 takes the shade of the last
// index and alpha 0.
template <bool kTransparent>
uint8_t* DecodeTexelRow(const uint8_t* in, uint32_t w, const uint8_t (&palette)[16], uint8_t& last, uint8_t* out) {
  const auto put = [&](uint8_t v) {
    if constexpr (kTransparent) {
      const bool clear = v == 15;
      const uint8_t index = clear ? last : v;
      last = index;
      out[0] = palette[index];
      out[1] = clear ? 0 : 0xFF;
    } else {
      out[0] = palette[v];
      out[1] = 0xFF;
    }
    out += 2;
  };
  for (uint32_t x = 0; x + 1 < w; x += 2) {
    const uint8_t byte = in[x / 2];
    put(static_cast<uint8_t>(byte & 0xFu));
    put(static_cast<uint8_t>(byte >> 4));
  }
  if ((w & 1u) != 0) put(static_cast<uint8_t>(in[w / 2] & 0xFu));
  return out;
}

}  // namespace

int32_t DecodeTexturePage(DisplayListWorkBuffer& work, TexturePageEntry& entry, const PolygonAttribute& attribute,
                          uint32_t key, render::TextureRecord* texture) {
  const uint16_t page = attribute.halfwords[2];
  const uint32_t r = (page & 0x3Fu) * 32u, c = ((page >> 6) & 0x1Fu) * 32u, bank = (page >> 12) & 1u;
  uint32_t row = r >= 1024 ? r - 1024 : r;
  uint32_t column = r >= 1024 ? c + 1024 : c;
  const uint16_t first = attribute.halfwords[0];
  const uint32_t width = kTextureExtentTable[(first >> 3) & 7u], height = kTextureExtentTable[first & 7u];
  const rex::ByteView memory = work.textureMemory;
  if (memory.empty()) return -1;
  // Every level must fit the decoded-texel buffer.
  uint64_t texels = 0;
  for (uint32_t w = width, h = height; w != 0 && h != 0; w /= 2, h /= 2) texels += static_cast<uint64_t>(w) * h;
  if (texels > kDecodedTexelCount) return -1;

  uint8_t palette[16];
  const uint8_t* record = work.parameterBlock.data() + kPaletteRecordBytes * (attribute.halfwords[1] & 0xFFu);
  palette[0] = static_cast<uint8_t>(record[0] << 2);
  for (uint32_t i = 1; i < 16; ++i) palette[i] = static_cast<uint8_t>(record[8 * i - 1] << 2);
  const bool transparent = (first & 0x2000u) != 0;

  // The rows lie a memory row apart, too far for the hardware to see them coming: the first
  // rows of every level are asked for at once, and each row asks for the one a few ahead.
  const auto level_source = [&](uint32_t level_row, uint32_t level_column) {
    return static_cast<size_t>(bank) * kBankBytes + static_cast<size_t>(level_row) * kRowBytes + level_column / 2;
  };
  const auto prefetch = [&](size_t at, size_t bytes) {
    if (memory.Has(at, bytes)) {
      rex::PrefetchForRead(memory.data() + at);
      rex::PrefetchForRead(memory.data() + at + bytes - 1);
    }
  };
  {
    uint32_t level = 0, level_row = row, level_column = column;
    for (uint32_t w = width, h = height; w != 0 && h != 0; w /= 2, h /= 2) {
      const size_t at = level_source(level_row, level_column);
      for (uint32_t y = 0; y < std::min(h, kPrefetchRows); ++y) prefetch(at + size_t{y} * kRowBytes, (w + 1) / 2);
      ++level;
      level_column = MipColumnBase(level) + (c >> level);
      level_row = MipRowBase(level) + (r >> level);
    }
  }

  uint8_t last = 0;  // the index a transparent texel takes; carried across rows and levels
  uint8_t* out = work.decodedTexels.data();
  uint32_t levels = 0;
  uint8_t outside[kRowBytes];  // a row that leaves the copy: its bytes inside, zeros past it
  for (uint32_t w = width, h = height; w != 0 && h != 0; w /= 2, h /= 2) {
    size_t src = level_source(row, column);
    const size_t row_bytes = (w + 1) / 2;
    for (uint32_t y = 0; y < h; ++y, src += kRowBytes) {
      if (y + kPrefetchRows < h) prefetch(src + kPrefetchRows * kRowBytes, row_bytes);
      // A row inside the copy is read in place; texels outside the 2 MB copy read as 0.
      const uint8_t* in = outside;
      if (memory.Has(src, row_bytes)) {
        in = memory.data() + src;
      } else {
        for (size_t i = 0; i < row_bytes; ++i) outside[i] = memory.U8(src + i);
      }
      out = transparent ? DecodeTexelRow<true>(in, w, palette, last, out) : DecodeTexelRow<false>(in, w, palette, last, out);
    }
    ++levels;
    column = MipColumnBase(levels) + (c >> levels);
    row = MipRowBase(levels) + (r >> levels);
  }

  render::TextureRecord* result = texture;
  if (texture == nullptr) {
    result = render::CreateMipmappedTexture(key, kPageTextureFormat, static_cast<int32_t>(width), static_cast<int32_t>(height),
                                            static_cast<int32_t>(levels - 1), work.decodedTexels.data());
    if (result == nullptr) return -1;
    render::BindTextureObject(result->target, result->textureId);
    render::SetTextureParameter(result->target, kWrapS, (first & 0x200u) != 0 ? kWrapMirroredRepeat : kWrapRepeat);
    render::SetTextureParameter(result->target, kWrapT, (first & 0x100u) != 0 ? kWrapMirroredRepeat : kWrapRepeat);
    render::SetTextureParameterFloat(result->target, kMaxAnisotropy, kPageTextureAnisotropy);
    render::BindTextureObject(result->target, 0);
  } else if (render::UploadTextureData(texture, work.decodedTexels.data()) != 0) {
    return -1;
  }
  entry.texture = result;
  entry.stamp = board::ReadGeometryTable(page);
  return 0;
}

namespace {

// The records' order as one number: the four halfwords, the first the most significant, so that
// comparing two of them compares the keys halfword by halfword.
uint64_t OrderKey(const PolygonAttribute& a) {
  return uint64_t{a.halfwords[0]} << 48 | uint64_t{a.halfwords[1]} << 32 | uint64_t{a.halfwords[2]} << 16 |
         uint64_t{a.halfwords[3]};
}

constexpr auto kRecordBefore = [](const TexturePageRecord& a, const TexturePageRecord& b) {
  return OrderKey(a.key) < OrderKey(b.key);
};
constexpr auto kSameKey = [](const TexturePageRecord& a, const TexturePageRecord& b) {
  return OrderKey(a.key) == OrderKey(b.key);
};

// How many appended records a lookup scans before it merges them in: a few, or an eighth of the
// ordered ones once there are many, so that a frame of many misses merges a growing table only
// now and then (each merge moves the whole table) while a lookup's scan stays short.
size_t UnsortedLimit(size_t sorted) { return std::max<size_t>(kTexturePageUnsortedLimit, sorted / 8); }

}  // namespace

// The records before the appended ones are in order already, with no two keys alike (every
// re-sort leaves the whole table so). The appended ones are sorted alone; of equal keys the first
// stays (the earlier appended, or the ordered one when the key was there already), and the rest
// are merged in: the order and the records a stable sort of the whole table and the reduction of
// its runs of equal keys give, at the cost of one merge.
void SortTexturePageTable(TexturePageCache& cache) {
  if (cache.appendedCount == 0) return;
  std::vector<TexturePageRecord>& table = cache.table;
  const auto ordered = static_cast<std::ptrdiff_t>(table.size() - std::min<size_t>(cache.appendedCount, table.size()));
  std::stable_sort(table.begin() + ordered, table.end(), kRecordBefore);
  table.erase(std::unique(table.begin() + ordered, table.end(), kSameKey), table.end());
  const auto known = [&](const TexturePageRecord& r) {
    return std::binary_search(table.begin(), table.begin() + ordered, r, kRecordBefore);
  };
  table.erase(std::remove_if(table.begin() + ordered, table.end(), known), table.end());
  std::inplace_merge(table.begin(), table.begin() + ordered, table.end(), kRecordBefore);
  cache.appendedCount = 0;
}

// A lookup searches the ordered records, then the appended ones in their order: the record a
// re-sort would keep. The appended ones are merged in once there are more than UnsortedLimit.
TexturePageRecord* FindTexturePageRecord(TexturePageCache& cache, const PolygonAttribute& key) {
  {
    const size_t appended = std::min<size_t>(cache.appendedCount, cache.table.size());
    if (appended > UnsortedLimit(cache.table.size() - appended)) SortTexturePageTable(cache);
  }
  const size_t appended = std::min<size_t>(cache.appendedCount, cache.table.size());
  const auto sorted_end = cache.table.end() - static_cast<std::ptrdiff_t>(appended);
  const uint64_t wanted = OrderKey(key);
  const auto it = std::lower_bound(cache.table.begin(), sorted_end, wanted,
                                   [](const TexturePageRecord& r, uint64_t k) { return OrderKey(r.key) < k; });
  if (it != sorted_end && OrderKey(it->key) == wanted) return &*it;
  // The appended ones compared as the eight bytes they are.
  const auto bytes = [](const PolygonAttribute& a) {
    uint64_t word;
    std::memcpy(&word, a.halfwords.data(), sizeof word);
    return word;
  };
  const uint64_t wanted_bytes = bytes(key);
  for (auto tail = sorted_end; tail != cache.table.end(); ++tail)
    if (bytes(tail->key) == wanted_bytes) return &*tail;
  return nullptr;
}

const TexturePageEntry* LookupPageTexture(DisplayListWorkBuffer& work, const PolygonAttribute& attribute) {
  TexturePageCache& cache = work.textureCache;
  if (TexturePageRecord* record = FindTexturePageRecord(cache, attribute)) {
    const uint32_t stamp = board::ReadGeometryTable(attribute.halfwords[2]);
    if (record->entry.stamp != stamp) {
      // A re-decode that fails keeps the texture and its old stamp, so it is tried again.
      TexturePageEntry fresh;
      if (DecodeTexturePage(work, fresh, attribute, 0, record->entry.texture) == 0) record->entry = fresh;
    }
    return &record->entry;
  }
  cache.missSlot = TexturePageEntry{};
  if (DecodeTexturePage(work, cache.missSlot, attribute, kPageTextureKeyBase | (cache.texturesCreated + 16),
                        nullptr) < 0) {
    return nullptr;
  }
  cache.table.push_back({attribute, cache.missSlot});
  ++cache.appendedCount;
  ++cache.texturesCreated;
  return &cache.missSlot;
}

void ClearTextureCache(TexturePageCache& cache) {
  SortTexturePageTable(cache);
  for (TexturePageRecord& record : cache.table) {
    render::ReleaseTexture(record.entry.texture);
    record.entry.texture = nullptr;
  }
  cache.table.clear();
  cache.appendedCount = 0;
  cache.texturesCreated = 0;
}

}  // namespace title::display
