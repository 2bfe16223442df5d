/*
 * Lays scene items out as big-endian records in one growing byte buffer, where records refer to
 * each other by offset from its start. AddItem places an item's elements, then room for its track
 * lists and tracks, then the data each track points to, so an offset is known before another
 * record stores it. It keeps these offsets in items_ for the header's getters and for Build, which
 * appends the item table and fills in the header.
 */
#include "testing/frontend/scene_bank_builder.h"

#include <bit>

#include "rex/base/byte_order.h"

namespace test::frontend {

// Rounds the size up to a multiple of 4, so 5 bytes take 8, and zero-fills them. It returns an
// offset because a later resize may move the buffer. Offsets start at 8, after the header, which
// leaves 0 free to mean no ref.
uint32_t SceneBankBuilder::Alloc(uint32_t size) {
  const uint32_t pos = static_cast<uint32_t>(bytes_.size());
  bytes_.resize(pos + ((size + 3) & ~3u), 0);
  return pos;
}
void SceneBankBuilder::Be32(uint32_t pos, uint32_t value) { rex::StoreBe32(bytes_.data() + pos, value); }
void SceneBankBuilder::F32(uint32_t pos, float value) { Be32(pos, std::bit_cast<uint32_t>(value)); }
void SceneBankBuilder::Be16(uint32_t pos, uint16_t value) { rex::StoreBe16(bytes_.data() + pos, value); }
void SceneBankBuilder::U8(uint32_t pos, uint8_t value) { bytes_[pos] = value; }

// No keys leave the record zero, and one key stores just its value. Otherwise all times come
// first, then value and tangent pairs: 3 keys take 36 bytes, with times at 0, 4 and 8 and pairs at
// 12, 20 and 28.
void SceneBankBuilder::Curve(uint32_t pos, const SceneCurve& curve) {
  const auto n = static_cast<uint32_t>(curve.keys.size());
  if (n == 0) return;
  uint32_t keys = 0;
  if (n == 1) {
    keys = Alloc(4);
    F32(keys, curve.keys[0].value);
  } else {
    keys = Alloc(12 * n);
    for (uint32_t i = 0; i < n; ++i) {
      F32(keys + 4 * i, curve.keys[i].time);
      F32(keys + 4 * n + 8 * i, curve.keys[i].value);
      F32(keys + 4 * n + 8 * i + 4, curve.keys[i].tangent);
    }
  }
  Be32(pos, n);
  Be32(pos + 4, keys);
}

uint32_t SceneBankBuilder::AddItem(const SceneItemSpec& desc) {
  Placed placed;
  placed.item = Alloc(52);
  const uint32_t item = placed.item;
  F32(item + 0, desc.start);
  F32(item + 4, desc.end);
  F32(item + 8, desc.rate);
  Be32(item + 16, desc.width);
  Be32(item + 20, desc.height);
  // Elements: the item's list H, each with its frame table.
  const auto element_count = static_cast<uint32_t>(desc.elements.size());
  const uint32_t elements = element_count ? Alloc(20 * element_count) : 0;
  for (uint32_t e = 0; e < element_count; ++e) {
    const SceneElement& el = desc.elements[e];
    const uint32_t at = elements + 20 * e;
    placed.elements.push_back(at);
    for (int c = 0; c < 3; ++c) U8(at + c, el.colour[c]);
    Be16(at + 4, el.width);
    Be16(at + 6, el.height);
    F32(at + 8, el.frameRate);
    const auto frames = static_cast<uint32_t>(el.frames.size());
    Be32(at + 12, frames);
    if (frames != 0) {
      const uint32_t table = Alloc(20 * frames);
      // Entries are 20 bytes apart; only the image id is written and the rest stays zero.
      for (uint32_t f = 0; f < frames; ++f) Be32(table + 20 * f, el.frames[f]);
      Be32(at + 16, table);
    }
  }
  Be32(item + 36, element_count);
  Be32(item + 40, elements);
  // Track lists (list B) and their tracks (list C), placed first so targets and parents can be
  // named before they are filled.
  const auto list_count = static_cast<uint32_t>(desc.lists.size());
  const uint32_t lists = list_count ? Alloc(8 * list_count) : 0;
  Be32(item + 28, list_count);
  Be32(item + 32, lists);
  placed.tracks.resize(list_count);
  placed.curveSets.resize(list_count);
  for (uint32_t l = 0; l < list_count; ++l) {
    const auto n = static_cast<uint32_t>(desc.lists[l].tracks.size());
    const uint32_t tracks = n ? Alloc(52 * n) : 0;
    Be32(lists + 8 * l, n);
    Be32(lists + 8 * l + 4, tracks);
    for (uint32_t t = 0; t < n; ++t) placed.tracks[l].push_back(tracks + 52 * t);
  }
  for (uint32_t l = 0; l < list_count; ++l) {
    for (uint32_t t = 0; t < desc.lists[l].tracks.size(); ++t) {
      const SceneTrackSpec& k = desc.lists[l].tracks[t];
      const uint32_t at = placed.tracks[l][t];
      Be32(at + 4, k.id);
      F32(at + 8, k.start);
      F32(at + 12, k.end);
      F32(at + 16, k.base);
      F32(at + 20, k.rate);
      Be16(at + 24, k.flags);
      U8(at + 26, k.drawing);
      U8(at + 27, k.kind);
      // An element and a nested list share the word at 28, so a track that names both keeps the
      // list.
      if (k.element >= 0) Be32(at + 28, placed.elements.at(static_cast<size_t>(k.element)));
      if (k.list >= 0) Be32(at + 28, lists + 8 * static_cast<uint32_t>(k.list));
      // Every track of the item already has its offset, so a parent may come later in the lists;
      // an index out of range throws.
      if (k.parent)
        Be32(at + 32, placed.tracks.at(static_cast<size_t>(k.parent->first)).at(static_cast<size_t>(k.parent->second)));
      const auto markers = static_cast<uint32_t>(k.markers.size());
      if (markers != 0) {
        const uint32_t d = Alloc(12 * markers);
        for (uint32_t m = 0; m < markers; ++m) {
          F32(d + 12 * m, k.markers[m].time);
          Be32(d + 12 * m + 8, k.markers[m].id);
        }
        Be32(at + 36, markers);
        Be32(at + 40, d);
      }
      // The set is 4 bytes of settings, eight curve records of 8 bytes, and at 68 the ref to the
      // 3D set, which stays 0 without one: 72 bytes in all.
      const uint32_t set = Alloc(72);
      placed.curveSets[l].push_back(set);
      U8(set + 0, k.blendKind);
      U8(set + 2, k.maskMode);
      for (uint32_t c = 0; c < 8; ++c) Curve(set + 4 + 8 * c, k.curves[c]);
      if (k.curves3D) {
        const uint32_t set3d = Alloc(64);
        for (uint32_t c = 0; c < 8; ++c) Curve(set3d + 8 * c, (*k.curves3D)[c]);
        Be32(set + 68, set3d);
      }
      Be32(at + 44, set);
    }
  }
  items_.push_back(std::move(placed));
  return static_cast<uint32_t>(items_.size() - 1);
}

// Works on a copy, so items can be added and the bank built again. The table goes last, when the
// item count is known: one item with no lists or elements lies at 8, its table at 60, and the file
// is 64 bytes.
std::vector<uint8_t> SceneBankBuilder::Build() {
  std::vector<uint8_t> out = bytes_;
  const auto table = static_cast<uint32_t>(out.size());
  out.resize(table + 4 * items_.size(), 0);
  rex::StoreBe32(out.data(), static_cast<uint32_t>(items_.size()));
  rex::StoreBe32(out.data() + 4, table);
  for (size_t i = 0; i < items_.size(); ++i) rex::StoreBe32(out.data() + table + 4 * i, items_[i].item);
  return out;
}

}  // namespace test::frontend
