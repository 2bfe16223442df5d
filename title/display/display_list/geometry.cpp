// Object geometry: the prepared-entry lookups, the geometry buffers, texture coordinates, the
// strip decoder and the loads that find an object's data.
//
// Object strip (ten 32-bit words a record, in the title's order; the start pair, six f32, lies
// in the six words before the first record):
//
//   word 0     header: bits 0-1 vertex mode (0 ends the strip; 1 quad; 2 triangle with one new
//              position; 3 triangle with two), bits 8-9 link mode (0 no polygon), bits 10-11 the
//              polygon's depth mode, bits 12-16 attribute step (signed), bits 17-22 shading bits
//   words 1-3  normal
//   words 4-6  first new position
//   words 7-9  second new position
//
// Attribute stream: four halfwords an attribute. Texture-coordinate stream: u, v halfword pairs,
// four for a quad and three for a triangle.
#include <algorithm>
#include <bit>

#include "title/board/board.h"
#include "title/memory/memory.h"
#include "title/display/display_constants.h"
#include "title/display/display_list/display_list.h"

namespace title::display {

namespace {

constexpr uint32_t kGeometryHeapKind = 6;
// Ours: the allocation labels of the four geometry buffers ("DLG0" to "DLG3").
constexpr std::array<uint32_t, kGeometryBufferCount> kGeometryBufferTags = {0x444C4730, 0x444C4731, 0x444C4732,
                                                                           0x444C4733};
constexpr uint32_t kRecordWords = 10;
constexpr uint32_t kHalfwordTableEnd = 0x810000;

template <class T>
void SetArray(GeometryArray<T>& array, uint32_t address, uint32_t capacity) {
  array.count = 0;
  array.capacity = address != 0 ? capacity : 0;
  array.start = address != 0 ? reinterpret_cast<T*>(memory::HostPointer(address)) : nullptr;
}

Vec3 Position(const WordSource& words, size_t i) {
  return {std::bit_cast<float>(words[i]), std::bit_cast<float>(words[i + 1]), std::bit_cast<float>(words[i + 2])};
}

}  // namespace

void AllocateDisplayListAuxBuffers(DisplayListWorkBuffer& work, bool large) {
  // The prepared entries point into the buffers released here: they go with them.
  work.preparedEntries.clear();
  for (uint32_t& address : work.geometryBuffers) {
    if (address != 0) memory::HeapFree(kGeometryHeapKind, address);
    address = 0;
  }
  const auto& capacity = large ? kLargeGeometryCapacity : kSmallGeometryCapacity;
  for (uint32_t b = 0; b < kGeometryBufferCount; ++b) {
    work.geometryBuffers[b] =
        memory::HeapAllocate(kGeometryHeapKind, capacity[b] * kGeometryElementBytes[b], kGeometryBufferTags[b], 0);
    if (work.geometryBuffers[b] == 0) {
      rex::log::Warning(kDisplayListLog, "no memory for geometry buffer {} ({} elements); it holds nothing", b, capacity[b]);
    }
  }
  SetArray(work.scratch.polygons, work.geometryBuffers[kPolygonBuffer], capacity[kPolygonBuffer]);
  SetArray(work.scratch.positions, work.geometryBuffers[kPositionBuffer], capacity[kPositionBuffer]);
  SetArray(work.scratch.normals, work.geometryBuffers[kNormalBuffer], capacity[kNormalBuffer]);
  SetArray(work.scratch.texCoords, work.geometryBuffers[kTexCoordBuffer], capacity[kTexCoordBuffer]);
}

const PreparedEntry* LowerBoundPreparedEntries(const PreparedEntry* first, const PreparedEntry* last, const PreparedKey& key) {
  size_t n = static_cast<size_t>(last - first);
  while (n > 0) {
    const size_t half = n / 2;
    const PreparedEntry* mid = first + half;
    if (mid->key < key) {
      first = mid + 1;
      n = n - half - 1;
    } else {
      n = half;
    }
  }
  return first;
}

const PreparedEntry* FindPreparedEntry(const std::vector<PreparedEntry>& table, const PreparedKey& key) {
  const PreparedEntry* last = table.data() + table.size();
  const PreparedEntry* p = LowerBoundPreparedEntries(table.data(), last, key);
  return (p == last || key < p->key) ? last : p;
}

PolygonAttribute ComputeTextureCoordinates(TexCoord* out, const uint16_t* pairs, PolygonAttribute attribute, uint32_t n) {
  PolygonAttribute result = attribute;
  uint16_t& first = result.halfwords[0];
  if ((first & 0x1000u) == 0) {
    first = static_cast<uint16_t>(first & ~0x0C00u);
    result.halfwords[2] = static_cast<uint16_t>(result.halfwords[2] & 0x1FFFu);
  }
  const uint32_t codes[2] = {(attribute.halfwords[0] >> 3) & 7u, attribute.halfwords[0] & 7u};  // u, v
  const bool unclamped[2] = {(attribute.halfwords[0] & 0x80u) != 0, (attribute.halfwords[0] & 0x40u) != 0};
  uint16_t values[2][4] = {};
  for (uint32_t axis = 0; axis < 2; ++axis) {
    const uint32_t mask = (static_cast<uint32_t>(kTextureExtentTable[codes[axis]]) * 8u - 1u) & 0xFFFFu;
    uint16_t lo = 0xFFFF, hi = 0;
    for (uint32_t i = 0; i < n; ++i) {
      const uint16_t x = pairs[2 * i + axis];
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    }
    for (uint32_t i = 0; i < n; ++i) {
      const uint16_t x = pairs[2 * i + axis];
      if (unclamped[axis]) {
        values[axis][i] = x;
        continue;
      }
      uint32_t t = x >> 3, f = x & 7u;
      const uint32_t p = x & mask;
      if (x == lo) {
        if (p < 4) f = 4;
      } else if (x == hi) {
        if (p == 0) {
          t -= 1;
          f = 4;
        } else if (p + 4 > mask) {  // p > mask - 4, without wrapping below 0
          f = 4;
        }
      }
      values[axis][i] = static_cast<uint16_t>(((t << 3) | f) & 0xFFFFu);
    }
  }
  const float scale_u = kTextureScaleTable[codes[0]] * kTextureScaleFactor;
  const float scale_v = kTextureScaleTable[codes[1]] * kTextureScaleFactor;
  for (uint32_t i = 0; i < n; ++i) {
    out[i].u = static_cast<float>(values[0][i]) * scale_u;
    out[i].v = static_cast<float>(values[1][i]) * scale_v;
  }
  first = static_cast<uint16_t>(first & ~0xC0u);
  result.halfwords[3] = static_cast<uint16_t>(result.halfwords[3] & 0x3Fu);
  return result;
}

void BuildGeometry(PreparedGeometry& g, const WordSource& start, const WordSource& records,
                   const HalfwordSource& attributes, const HalfwordSource& texCoords, bool without_normals) {
  g.polygons.count = g.positions.count = g.normals.count = g.texCoords.count = 0;
  if (!start.Has(0, 6)) return;  // no start pair: nothing to build
  bool ok = true;
  uint32_t a = g.positions.Append(Position(start, 0), &ok);
  if (!ok) return;
  uint32_t b = g.positions.Append(Position(start, 3), &ok);
  if (!ok) return;
  bool started = false;
  int64_t attribute_at = 0;  // halfword index of the current attribute
  size_t texcoord_at = 0;    // halfword index of the current pairs
  for (size_t r = 0;; r += kRecordWords) {
    if (!records.Has(r, 1)) return;
    const uint32_t header = records[r];
    const uint32_t mode = header & 3u;
    if (mode == 0) return;
    if (!records.Has(r, kRecordWords)) return;  // a record cut off by the end of its memory
    const uint32_t c = g.positions.Append(Position(records, r + 4), &ok);
    if (!ok) return;
    const uint32_t d = g.positions.Append(Position(records, mode == 2 ? r + 4 : r + 7), &ok);
    if (!ok) return;
    const uint32_t link = (header >> 8) & 3u;
    const uint32_t corners = mode == 1 ? 4 : 3;
    if (link != 0) {
      if (attribute_at < 0 || !attributes.Has(static_cast<size_t>(attribute_at), 4)) return;
      PolygonAttribute attr;
      for (uint32_t h = 0; h < 4; ++h) attr.halfwords[h] = attributes[static_cast<size_t>(attribute_at) + h];
      GeometryPolygon polygon;
      const uint16_t first = attr.halfwords[0];
      polygon.shadingWord = static_cast<uint16_t>((attr.halfwords[3] & 0xFFC0u) | ((header >> 17) & 0x3Fu));
      polygon.polygonFlags = static_cast<uint16_t>(((first >> 13) & 1u) << 10 | ((first >> 14) & 3u) << 11 |
                                                   (mode != 1 ? kPolygonTriangle : 0u) | ((header >> 10) & 3u) << 14);
      polygon.cornerA = static_cast<uint16_t>(a);
      polygon.cornerB = static_cast<uint16_t>(b);
      polygon.cornerC = static_cast<uint16_t>(c);
      polygon.cornerD = static_cast<uint16_t>(d);
      polygon.attribute = attr;
      if ((first & 0x4000u) != 0) {
        if (!texCoords.Has(texcoord_at, 2 * corners)) return;
        uint16_t pairs[8];
        for (uint32_t h = 0; h < 2 * corners; ++h) pairs[h] = texCoords[texcoord_at + h];
        TexCoord p[4];
        polygon.attribute = ComputeTextureCoordinates(p, pairs, attr, corners);
        const TexCoord order[4] = {p[1], p[0], corners == 4 ? p[3] : p[2], corners == 4 ? p[2] : p[2]};
        polygon.texCoordIndex = static_cast<uint16_t>(g.texCoords.count);
        for (const TexCoord& t : order) {
          g.texCoords.Append(t, &ok);
          if (!ok) return;
        }
      }
      if (!without_normals) {
        polygon.normalIndex = static_cast<uint16_t>(g.normals.Append(Position(records, r + 1), &ok));
        if (!ok) return;
      }
      g.polygons.Append(polygon, &ok);
      if (!ok) return;
      started = true;
    }
    if (link != 0 || started) texcoord_at += 2 * corners;
    switch (link) {
      case 1:
        b = c;
        break;
      case 3:
        a = mode == 1 ? d : c;
        break;
      default:  // 0 and 2
        a = c;
        b = mode == 1 ? d : c;
        break;
    }
    // A signed five-bit count of attributes.
    const int32_t step = static_cast<int32_t>((header >> 12) & 0x1Fu) - (((header >> 12) & 0x10u) != 0 ? 32 : 0);
    attribute_at += static_cast<int64_t>(step) * 4;
  }
}

WordSource ResolveObjectWordAddress(const DisplayListWorkBuffer& work, uint32_t w) {
  if (w >= kRegionFourStart && w < kRegionFourEnd) return WordSource::BigEndian(board::WordAddressToRegionFour(w));
  if (w < kListWordTableEntries) return WordSource::Host(work.listWordTable.data() + w, kListWordTableEntries - w);
  return {};
}

HalfwordSource ResolveHalfwordAddress(const DisplayListWorkBuffer& work, uint32_t h) {
  if (h < kRegionFiveEnd) return HalfwordSource::BigEndian(board::HalfwordAddressToRegionFive(h));
  if (h < kHalfwordTableEnd) {
    const uint32_t i = h - kRegionFiveEnd;
    return HalfwordSource::Host(work.listHalfwordTable.data() + i, kListHalfwordTableEntries - i);
  }
  return {};
}

void LoadObjectGeometry(const DisplayListWorkBuffer& work, PreparedGeometry& geometry, const PreparedKey& key,
                        uint32_t source_index) {
  geometry.sourceIndex = source_index;
  geometry.objectWordAddress = key.objectWordAddress;
  // The records are resolved on their own: inside one memory they start 24 bytes after the pair.
  BuildGeometry(geometry, ResolveObjectWordAddress(work, key.objectWordAddress),
                ResolveObjectWordAddress(work, key.objectWordAddress + 6), ResolveHalfwordAddress(work, key.attributeAddress),
                ResolveHalfwordAddress(work, key.texCoordAddress), false);
}

void LoadGroupGeometry(const DisplayListWorkBuffer& work, PreparedGeometry& geometry, const WordSource& records,
                       uint32_t attribute_address, uint32_t texcoord_address) {
  geometry.sourceIndex = 0xFFFFFFFF;
  geometry.objectWordAddress = 0xFFFFFFFF;
  BuildGeometry(geometry, records.From(4), records.From(kRecordWords), ResolveHalfwordAddress(work, attribute_address),
                ResolveHalfwordAddress(work, texcoord_address), true);
}

}  // namespace title::display
