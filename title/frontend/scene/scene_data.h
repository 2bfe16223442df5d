// The scene data of loaded resource banks, read in place from the bank's block in guest memory.
// All multi-byte fields are big-endian; a ref is an offset that the bank loader has turned into
// a title address (0: none). Each record is a view: its title address and the range of the block
// it must lie in. A record, array or key table that does not lie wholly inside the block is
// treated as absent (a view of address 0, a list without elements) and logged once per item, so
// nothing outside the block is ever read.
//
// The records lie on the bank loader's offset tree (title/files/resources/resource_bank.cpp):
//   SceneItem        the item (52 bytes walked): +28 TrackList count, +32 TrackList array (B)
//   TrackList        an element of list B (8): +0 track count, +4 SceneTrack array (C)
//   SceneTrack       an element of list C (52): +28 target, +32 parent (plain refs), +36 marker
//                    count, +40 TrackMarker array (D), +44 TrackCurveSet (E), +48 four further
//                    curves (G, not read)
//   TrackMarker      an element of list D (12)
//   TrackCurveSet    block E (72): the curves' key refs at +8 .. +64, +68 TrackCurveSet3D (F)
//   TrackCurveSet3D  block F (64): the curves' key refs at +4 .. +60
//   ElementDefinition an element of the item's list H (20: +36 count, +40 array): +16 the frame
//                    table (plain)
// The tree relocates a track's target and parent refs themselves, but what they reach only when
// it lies on the tree too: a kind-1 target must be an element of the item's list H (else its
// frame-table ref stays an offset), a kind-3 target one of the item's lists B, a parent one of
// the item's tracks. A ref left unrelocated names an address outside the block here and reads
// as absent.
#pragma once

#include <bit>
#include <cstdint>

#include "rex/base/byte_order.h"

namespace title::frontend {

// The block a record must lie in, and the item it belongs to (for the fault report).
struct SceneSpan {
  uint32_t begin = 0;
  uint32_t end = 0;   // one past the last byte
  uint32_t item = 0;  // title address of the item, 0 for none
  // The host bytes of `begin`, set when the whole block was committed as the span was made:
  // reads inside the block then check only against the block, not the guest memory each
  // time. Null: every read asks the guest memory.
  const uint8_t* host = nullptr;
  bool Holds(uint32_t address, uint64_t size) const {
    return address != 0 && address >= begin && address <= end && size <= uint64_t{end} - address;
  }
  // The host bytes of [address, address + size) when they lie in the checked block, else null.
  const uint8_t* BlockBytes(uint32_t address, uint32_t size) const {
    if (host == nullptr || address < begin || address > end || size > end - address) return nullptr;
    return host + (address - begin);
  }
};

// Big-endian reads of scene data: from the span's checked block when the bytes lie in it
// (inline: every record field is read this way), else through the guest memory's checked
// loads, where uncommitted memory reads 0.
uint32_t ReadSceneBe32Outside(uint32_t address);
uint16_t ReadSceneBe16Outside(uint32_t address);
uint8_t ReadScene8Outside(uint32_t address);
inline uint32_t ReadSceneBe32(const SceneSpan& span, uint32_t address) {
  if (const uint8_t* p = span.BlockBytes(address, 4)) return rex::LoadBe32(p);
  return ReadSceneBe32Outside(address);
}
inline uint16_t ReadSceneBe16(const SceneSpan& span, uint32_t address) {
  if (const uint8_t* p = span.BlockBytes(address, 2)) return rex::LoadBe16(p);
  return ReadSceneBe16Outside(address);
}
inline uint8_t ReadScene8(const SceneSpan& span, uint32_t address) {
  if (const uint8_t* p = span.BlockBytes(address, 1)) return *p;
  return ReadScene8Outside(address);
}
inline float ReadSceneBeF32(const SceneSpan& span, uint32_t address) {
  return std::bit_cast<float>(ReadSceneBe32(span, address));
}

// Logs, once per item, that a record of it does not fit its block.
void ReportSceneDataFault(const SceneSpan& span, const char* what, uint32_t address);
// Logs, once per item (faults of either kind count), that a walk over its tracks was cut at a
// bound: `what` at the record at `address`.
void ReportSceneWalkCut(const SceneSpan& span, const char* what, uint32_t address);
// Whether a fault of `item` is to be reported now: not among the items reported last (a bounded
// record, so a bank full of broken items cannot make it grow); the item is noted. Alone in
// scene_fault_record.cpp, so that a test program can link its own
// (testing/frontend/scene_faults.h).
bool FirstSceneFaultReport(uint32_t item);

// Base of the record views: a null view has address 0.
class SceneRecord {
 public:
  SceneRecord() = default;
  SceneRecord(const SceneSpan& span, uint32_t address) : span_(span), address_(address) {}
  explicit operator bool() const { return address_ != 0; }
  uint32_t address() const { return address_; }
  const SceneSpan& span() const { return span_; }
  bool operator==(const SceneRecord& other) const { return address_ == other.address_; }

 protected:
  // A view of the record at `address` in this record's block, or a null view (reported unless
  // the address is 0).
  template <class T>
  T ChildAs(uint32_t address, const char* what) const {
    if (address == 0) return T();
    if (!span_.Holds(address, T::kSize)) {
      ReportSceneDataFault(span_, what, address);
      return T();
    }
    return T(span_, address);
  }
  // A null view reads zeros; every other view lies in its block (checked when it was made).
  uint32_t U32(uint32_t offset) const { return address_ ? ReadSceneBe32(span_, address_ + offset) : 0; }
  uint16_t U16(uint32_t offset) const { return address_ ? ReadSceneBe16(span_, address_ + offset) : 0; }
  uint8_t U8(uint32_t offset) const { return address_ ? ReadScene8(span_, address_ + offset) : 0; }
  float F32(uint32_t offset) const { return address_ ? ReadSceneBeF32(span_, address_ + offset) : 0.0f; }
  // The element count of an array of `count` elements of `stride` bytes at the ref at
  // ref_offset, 0 when the array does not fit (reported).
  uint32_t ArrayCount(uint32_t count, uint32_t ref_offset, uint32_t stride, const char* what) const;

  SceneSpan span_;
  uint32_t address_ = 0;
};

// A keyframe curve (8 bytes): key count, ref to the key data (n times, then n pairs of value and
// tangent; one key: the first float is the value).
class KeyframeCurve : public SceneRecord {
 public:
  using SceneRecord::SceneRecord;
  static constexpr uint32_t kSize = 8;
  // The key count, 0 when the key data does not fit the block.
  uint32_t keyCount() const {
    if (address_ == 0) return 0;
    const uint32_t n = U32(0);
    if (n == 0) return 0;
    const uint32_t keys = U32(4);
    // One key: its value alone; more: n times and n pairs.
    const uint64_t bytes = n == 1 ? 4 : uint64_t{n} * 12;
    return span_.Holds(keys, bytes) ? n : KeysOutside(keys);
  }
  float time(uint32_t i) const { return ReadSceneBeF32(span_, U32(4) + 4 * i); }  // i < keyCount()
  float value(uint32_t i) const { return ReadSceneBeF32(span_, U32(4) + 4 * U32(0) + 8 * i); }
  float tangent(uint32_t i) const { return ReadSceneBeF32(span_, U32(4) + 4 * U32(0) + 8 * i + 4); }
  float firstFloat() const { return ReadSceneBeF32(span_, U32(4)); }  // the value of a one-key curve

 private:
  // Reports key data that does not fit the block; 0.
  uint32_t KeysOutside(uint32_t keys) const;
};

class TrackCurveSet3D : public SceneRecord {
 public:
  using SceneRecord::SceneRecord;
  static constexpr uint32_t kSize = 64;
  enum Curve : uint32_t { kPivotZ, kTranslationZ, kRotationX1, kRotationY1, kRotationZ1, kRotationX2, kRotationY2, kScaleZ };
  KeyframeCurve curve(Curve c) const { return KeyframeCurve(span_, address_ + 8 * c); }
};

class TrackCurveSet : public SceneRecord {
 public:
  using SceneRecord::SceneRecord;
  static constexpr uint32_t kSize = 72;
  enum Curve : uint32_t { kPivotX, kPivotY, kTranslationX, kTranslationY, kRotationZ, kScaleX, kScaleY, kOpacity };
  uint8_t blendKind() const { return U8(0); }
  uint8_t maskMode() const { return U8(2); }
  KeyframeCurve curve(Curve c) const { return KeyframeCurve(span_, address_ + 4 + 8 * c); }
  TrackCurveSet3D set3D() const;
};

class TrackMarker : public SceneRecord {
 public:
  using SceneRecord::SceneRecord;
  static constexpr uint32_t kSize = 12;
  float time() const { return F32(0); }
  uint32_t id() const { return U32(8); }
};

class ElementDefinition : public SceneRecord {
 public:
  using SceneRecord::SceneRecord;
  static constexpr uint32_t kSize = 20;
  static constexpr uint32_t kFrameEntrySize = 20;
  uint8_t colour(uint32_t i) const { return U8(i); }  // i < 3
  uint16_t width() const { return U16(4); }
  uint16_t height() const { return U16(6); }
  float frameRate() const { return F32(8); }
  // The stored frame count: 0 marks an anchor.
  uint32_t storedFrameCount() const { return U32(12); }
  // The frames that can be read (0 when the frame table does not fit the block).
  uint32_t frameCount() const;
  uint32_t frameImageId(uint32_t i) const;  // i < frameCount()
};

class TrackList;

class SceneTrack : public SceneRecord {
 public:
  using SceneRecord::SceneRecord;
  static constexpr uint32_t kSize = 52;
  uint32_t id() const { return U32(4); }
  float startTime() const { return F32(8); }
  float endTime() const { return F32(12); }
  float localBase() const { return F32(16); }
  float localRate() const { return F32(20); }
  uint16_t flags() const { return U16(24); }
  uint8_t drawingSetting() const { return U8(26); }
  uint8_t kind() const { return U8(27); }
  ElementDefinition targetElement() const;
  TrackList targetList() const;
  SceneTrack parent() const;
  uint32_t markerCount() const;
  TrackMarker marker(uint32_t i) const;  // i < markerCount()
  TrackCurveSet curveSet() const;
};

class TrackList : public SceneRecord {
 public:
  using SceneRecord::SceneRecord;
  static constexpr uint32_t kSize = 8;
  uint32_t trackCount() const;
  SceneTrack track(uint32_t i) const;  // i < trackCount()
};

class SceneItem : public SceneRecord {
 public:
  using SceneRecord::SceneRecord;
  static constexpr uint32_t kSize = 36;
  float startTime() const { return F32(0); }
  float endTime() const { return F32(4); }
  float timeRate() const { return F32(8); }
  uint32_t width() const { return U32(16); }
  uint32_t height() const { return U32(20); }
  uint32_t trackListCount() const;
  TrackList trackList(uint32_t i) const;  // i < trackListCount()
};

// The item an item id names in a loaded bank (bank in bits 16-27, item in bits 0-15), with the
// bank block as its span; a null view when there is none or its header does not fit the block.
SceneItem ResolveSceneItem(uint32_t item_id);
// The item's last track list, or a null view.
TrackList GetLastTrackList(const SceneItem& item);
// The first track of that id, searching the lists in order and each list's tracks in order.
SceneTrack FindTrackById(const SceneItem& item, uint32_t id);
// The first marker of that id in marker order.
TrackMarker FindTrackMarker(const SceneTrack& track, uint32_t id);

}  // namespace title::frontend
