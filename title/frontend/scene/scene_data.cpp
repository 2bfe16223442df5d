// Scene item data read in place from a loaded bank block, every record checked against it.
#include "title/frontend/scene/scene_data.h"

#include <array>
#include <bit>

#include "rex/memory/guest_arena.h"
#include "title/files/resources/resources.h"
#include "title/frontend/frontend_log.h"

namespace title::frontend {
namespace {

const rex::memory::GuestArena* Arena() { return rex::memory::CurrentArena(); }

// The host bytes of [address, address + size) when they lie in the span's checked block.
const uint8_t* InBlock(const SceneSpan& span, uint32_t address, uint32_t size) {
  if (span.host == nullptr || address < span.begin || address > span.end || size > span.end - address) return nullptr;
  return span.host + (address - span.begin);
}

// Big-endian reads of scene data: from the block when the bytes lie in it, else through the
// guest memory's checked loads (uncommitted memory reads 0).
uint32_t ReadBe32(const SceneSpan& span, uint32_t address) {
  if (const uint8_t* p = InBlock(span, address, 4)) return rex::LoadBe32(p);
  const rex::memory::GuestArena* arena = Arena();
  return arena ? arena->LoadBe32(address) : 0;
}
uint16_t ReadBe16(const SceneSpan& span, uint32_t address) {
  if (const uint8_t* p = InBlock(span, address, 2)) return rex::LoadBe16(p);
  const rex::memory::GuestArena* arena = Arena();
  return arena ? arena->LoadBe16(address) : 0;
}
uint8_t Read8(const SceneSpan& span, uint32_t address) {
  if (const uint8_t* p = InBlock(span, address, 1)) return *p;
  const rex::memory::GuestArena* arena = Arena();
  return arena ? arena->Load8(address) : 0;
}
float ReadBeF32(const SceneSpan& span, uint32_t address) { return std::bit_cast<float>(ReadBe32(span, address)); }

}  // namespace

void ReportSceneDataFault(const SceneSpan& span, const char* what, uint32_t address) {
  if (!FirstSceneFaultReport(span.item)) return;
  rex::log::Warning(kFrontendLog,
                    "scene item at {:#010x}: {} at {:#010x} does not lie in its bank block {:#010x}..{:#010x}; "
                    "taken as absent",
                    span.item, what, address, span.begin, span.end);
}

void ReportSceneWalkCut(const SceneSpan& span, const char* what, uint32_t address) {
  if (!FirstSceneFaultReport(span.item)) return;
  rex::log::Warning(kFrontendLog, "scene item at {:#010x}: {} at {:#010x}; the walk goes no further there", span.item,
                    what, address);
}

// A null view reads zeros; every other view lies in its block (checked when it was made).

uint32_t SceneRecord::U32(uint32_t offset) const { return address_ ? ReadBe32(span_, address_ + offset) : 0; }
uint16_t SceneRecord::U16(uint32_t offset) const { return address_ ? ReadBe16(span_, address_ + offset) : 0; }
uint8_t SceneRecord::U8(uint32_t offset) const { return address_ ? Read8(span_, address_ + offset) : 0; }
float SceneRecord::F32(uint32_t offset) const { return address_ ? ReadBeF32(span_, address_ + offset) : 0.0f; }

uint32_t SceneRecord::ArrayCount(uint32_t count, uint32_t ref_offset, uint32_t stride, const char* what) const {
  if (address_ == 0 || count == 0) return 0;
  const uint32_t array = U32(ref_offset);
  if (array == 0) return 0;
  if (!span_.Holds(array, uint64_t{count} * stride)) {
    ReportSceneDataFault(span_, what, array);
    return 0;
  }
  return count;
}

uint32_t KeyframeCurve::keyCount() const {
  if (address_ == 0) return 0;
  const uint32_t n = U32(0);
  if (n == 0) return 0;
  const uint32_t keys = U32(4);
  // One key: its value alone; more: n times and n pairs.
  const uint64_t bytes = n == 1 ? 4 : uint64_t{n} * 12;
  if (!span_.Holds(keys, bytes)) {
    ReportSceneDataFault(span_, "a curve's key data", keys);
    return 0;
  }
  return n;
}
float KeyframeCurve::time(uint32_t i) const { return ReadBeF32(span_, U32(4) + 4 * i); }
float KeyframeCurve::value(uint32_t i) const { return ReadBeF32(span_, U32(4) + 4 * U32(0) + 8 * i); }
float KeyframeCurve::tangent(uint32_t i) const { return ReadBeF32(span_, U32(4) + 4 * U32(0) + 8 * i + 4); }
float KeyframeCurve::firstFloat() const { return ReadBeF32(span_, U32(4)); }

TrackCurveSet3D TrackCurveSet::set3D() const { return ChildAs<TrackCurveSet3D>(U32(68), "a 3D curve set"); }

uint32_t ElementDefinition::frameCount() const {
  return ArrayCount(storedFrameCount(), 16, kFrameEntrySize, "an element's frame table");
}
uint32_t ElementDefinition::frameImageId(uint32_t i) const { return ReadBe32(span_, U32(16) + kFrameEntrySize * i); }

ElementDefinition SceneTrack::targetElement() const { return ChildAs<ElementDefinition>(U32(28), "an element"); }
TrackList SceneTrack::targetList() const { return ChildAs<TrackList>(U32(28), "a target track list"); }
SceneTrack SceneTrack::parent() const { return ChildAs<SceneTrack>(U32(32), "a parent track"); }
uint32_t SceneTrack::markerCount() const { return ArrayCount(U32(36), 40, TrackMarker::kSize, "a marker array"); }
TrackMarker SceneTrack::marker(uint32_t i) const { return TrackMarker(span_, U32(40) + TrackMarker::kSize * i); }
TrackCurveSet SceneTrack::curveSet() const { return ChildAs<TrackCurveSet>(U32(44), "a curve set"); }

uint32_t TrackList::trackCount() const { return ArrayCount(U32(0), 4, SceneTrack::kSize, "a track array"); }
SceneTrack TrackList::track(uint32_t i) const { return SceneTrack(span_, U32(4) + SceneTrack::kSize * i); }

uint32_t SceneItem::trackListCount() const { return ArrayCount(U32(28), 32, TrackList::kSize, "a track-list array"); }
TrackList SceneItem::trackList(uint32_t i) const { return TrackList(span_, U32(32) + TrackList::kSize * i); }

SceneItem ResolveSceneItem(uint32_t item_id) {
  if (item_id == 0xFFFFFFFFu) return SceneItem();
  const uint32_t address = files::ResolveBankItem(item_id);
  if (address == 0) return SceneItem();
  const int32_t index = files::FindBankIndex((item_id >> 16) & 0xFFFu);
  const auto& banks = files::GetBankTable();
  if (index < 0 || static_cast<size_t>(index) >= banks.size()) return SceneItem();
  const files::ResourceBank& bank = banks[static_cast<size_t>(index)];
  SceneSpan span{bank.image(), bank.image() + bank.image_size(), address};
  if (bank.image() == 0 || span.end < span.begin) return SceneItem();
  // The block is checked against the guest memory once, here; its records' reads then check
  // against the block alone.
  if (const rex::memory::GuestArena* arena = Arena(); arena != nullptr && span.end > span.begin) {
    span.host = arena->Translate(span.begin, span.end - span.begin);
  }
  if (!span.Holds(address, SceneItem::kSize)) {
    ReportSceneDataFault(span, "the item", address);
    return SceneItem();
  }
  return SceneItem(span, address);
}

TrackList GetLastTrackList(const SceneItem& item) {
  const uint32_t n = item.trackListCount();
  return n == 0 ? TrackList() : item.trackList(n - 1);
}

SceneTrack FindTrackById(const SceneItem& item, uint32_t id) {
  const uint32_t lists = item.trackListCount();
  for (uint32_t l = 0; l < lists; ++l) {
    const TrackList list = item.trackList(l);
    const uint32_t tracks = list.trackCount();
    for (uint32_t t = 0; t < tracks; ++t)
      if (const SceneTrack track = list.track(t); track.id() == id) return track;
  }
  return SceneTrack();
}

TrackMarker FindTrackMarker(const SceneTrack& track, uint32_t id) {
  const uint32_t n = track.markerCount();
  for (uint32_t i = 0; i < n; ++i)
    if (const TrackMarker m = track.marker(i); m.id() == id) return m;
  return TrackMarker();
}

}  // namespace title::frontend
