// Builder of resource-bank files holding scene items, as the 2D scene toolkit reads them: items
// with their track lists, tracks with markers and keyframe curves (flat and 3D), and elements
// with frame tables, laid out on the bank loader's offset tree so that the loader relocates every
// ref. Build() gives the bank file; BuildBankArchive (testing/archive/resource_builders.h) packs
// it for the bank registry.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace test::frontend {

// A keyframe curve: no keys, one key (its value), or keys with time, value and tangent.
struct SceneCurve {
  struct Key {
    float time, value, tangent;
  };
  std::vector<Key> keys;
  static SceneCurve Constant(float value) { return {{{0.0f, value, 0.0f}}}; }
};

struct SceneMarker {
  float time = 0.0f;
  uint32_t id = 0;
};

// An element of an item (the target of kind-1 tracks): colour, size, frame rate and the image
// ids of its frames; no frames makes it an anchor.
struct SceneElement {
  uint8_t colour[3] = {255, 255, 255};
  uint16_t width = 0;
  uint16_t height = 0;
  float frameRate = 1.0f;
  std::vector<uint32_t> frames = {};
};

// Curve indices of a track's flat set and of its 3D set.
enum SceneCurveIndex : uint32_t { kPivotX, kPivotY, kTranslationX, kTranslationY, kRotationZ, kScaleX, kScaleY, kOpacity };
enum SceneCurve3DIndex : uint32_t {
  kPivotZ, kTranslationZ, kRotationX1, kRotationY1, kRotationZ1, kRotationX2, kRotationY2, kScaleZ
};

struct SceneTrackSpec {
  uint32_t id = 0;
  float start = 0.0f;
  float end = 100.0f;
  float base = 0.0f;
  float rate = 1.0f;
  uint16_t flags = 1;  // bit 0 visible, bit 1 left out of the walk, bit 3 cross-fade
  uint8_t drawing = 0;
  uint8_t kind = 0;  // 1 element, 2 not evaluated, 3 nested list
  int element = -1;  // kind 1: index into the item's elements
  int list = -1;     // kind 3: index into the item's track lists
  std::optional<std::pair<int, int>> parent = {};  // (list, track) of the item
  std::vector<SceneMarker> markers = {};
  uint8_t blendKind = 0;
  uint8_t maskMode = 0;
  // Curves of the flat set: scales and opacity default to the constant 1, the rest to none.
  std::array<SceneCurve, 8> curves = {SceneCurve{}, {}, {}, {}, {}, SceneCurve::Constant(1.0f),
                                      SceneCurve::Constant(1.0f), SceneCurve::Constant(1.0f)};
  std::optional<std::array<SceneCurve, 8>> curves3D = {};
};

struct SceneListSpec {
  std::vector<SceneTrackSpec> tracks = {};
};

struct SceneItemSpec {
  float start = 0.0f;
  float end = 101.0f;  // the item's range ends at end - 1
  float rate = 1.0f;
  uint32_t width = 1280;
  uint32_t height = 720;
  std::vector<SceneListSpec> lists = {};
  std::vector<SceneElement> elements = {};
};

class SceneBankBuilder {
 public:
  // Adds an item; its index in the bank's item table.
  uint32_t AddItem(const SceneItemSpec& item);
  // The bank file, items in the order added.
  std::vector<uint8_t> Build();
  // Offsets in the bank file (before relocation) of the records of item i, for tests that damage
  // a loaded block: the item, track (list, track), element.
  uint32_t ItemOffset(uint32_t item) const { return items_.at(item).item; }
  uint32_t TrackOffset(uint32_t item, uint32_t list, uint32_t track) const {
    return items_.at(item).tracks.at(list).at(track);
  }
  uint32_t CurveSetOffset(uint32_t item, uint32_t list, uint32_t track) const {
    return items_.at(item).curveSets.at(list).at(track);
  }
  uint32_t ElementOffset(uint32_t item, uint32_t element) const { return items_.at(item).elements.at(element); }

 private:
  struct Placed {
    uint32_t item = 0;
    std::vector<std::vector<uint32_t>> tracks;
    std::vector<std::vector<uint32_t>> curveSets;
    std::vector<uint32_t> elements;
  };
  uint32_t Alloc(uint32_t size);
  void Be32(uint32_t pos, uint32_t value);
  void F32(uint32_t pos, float value);
  void Be16(uint32_t pos, uint16_t value);
  void U8(uint32_t pos, uint8_t value);
  // Writes a curve record at pos (count, ref to its key data).
  void Curve(uint32_t pos, const SceneCurve& curve);

  std::vector<uint8_t> bytes_ = std::vector<uint8_t>(8, 0);  // the header comes first
  std::vector<Placed> items_;
};

// Image ids of bank scenes address group images (bit 16) or image frames.
constexpr uint32_t SceneItemId(uint32_t bank, uint32_t item) { return (bank << 16) | item; }

}  // namespace test::frontend
