// Scene item data read in place from a loaded bank block, every record checked against it.
#include "title/frontend/scene/scene_data.h"

#include "rex/memory/guest_arena.h"
#include "title/files/resources/resources.h"
#include "title/frontend/frontend_log.h"

namespace title::frontend {
namespace {

// Null while no arena is current. The three reads below then answer 0, and ResolveSceneItem leaves
// its span without host bytes.
const rex::memory::GuestArena* Arena() { return rex::memory::CurrentArena(); }

}  // namespace

// Only the first damaged record of an item is named in the log; later ones still read as absent,
// but silently.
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

uint32_t ReadSceneBe32Outside(uint32_t address) {
  const rex::memory::GuestArena* arena = Arena();
  return arena ? arena->LoadBe32(address) : 0;
}
uint16_t ReadSceneBe16Outside(uint32_t address) {
  const rex::memory::GuestArena* arena = Arena();
  return arena ? arena->LoadBe16(address) : 0;
}
uint8_t ReadScene8Outside(uint32_t address) {
  const rex::memory::GuestArena* arena = Arena();
  return arena ? arena->Load8(address) : 0;
}

// The size is multiplied in 64 bits because the count comes straight from the file: 0x20000000
// track lists of 8 bytes make 0x100000000, which would wrap to 0 in 32 bits and pass the check.
uint32_t SceneRecord::ArrayCount(uint32_t count, uint32_t ref_offset, uint32_t stride, const char* what) const {
  if (address_ == 0 || count == 0) return 0;
  const uint32_t array = U32(ref_offset);
  // A count without an array reads as empty and is not reported.
  if (array == 0) return 0;
  if (!span_.Holds(array, uint64_t{count} * stride)) {
    ReportSceneDataFault(span_, what, array);
    return 0;
  }
  return count;
}

// Reached from keyCount, which hands the 0 on as its count, so the curve looks keyless. Unlike in
// ArrayCount, a null ref beside a nonzero count is reported too.
uint32_t KeyframeCurve::KeysOutside(uint32_t keys) const {
  ReportSceneDataFault(span_, "a curve's key data", keys);
  return 0;
}

TrackCurveSet3D TrackCurveSet::set3D() const { return ChildAs<TrackCurveSet3D>(U32(68), "a 3D curve set"); }

uint32_t ElementDefinition::frameCount() const {
  return ArrayCount(storedFrameCount(), 16, kFrameEntrySize, "an element's frame table");
}
// No bounds check here: frameCount has already proved that the whole table fits, so an index below
// it stays in the block. Entry 2 is read at table + 40.
uint32_t ElementDefinition::frameImageId(uint32_t i) const { return ReadSceneBe32(span_, U32(16) + kFrameEntrySize * i); }

// This and targetList read the same ref at +28 and check only that the record fits, so the caller
// must choose between them by kind().
ElementDefinition SceneTrack::targetElement() const { return ChildAs<ElementDefinition>(U32(28), "an element"); }
TrackList SceneTrack::targetList() const { return ChildAs<TrackList>(U32(28), "a target track list"); }
// Parents can form a cycle, and nothing here stops one; whoever follows the chain has to bound it.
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
  // Id 0x00070003 gives bank 7; the mask drops the top four bits.
  const int32_t index = files::FindBankIndex((item_id >> 16) & 0xFFFu);
  const auto& banks = files::GetBankTable();
  if (index < 0 || static_cast<size_t>(index) >= banks.size()) return SceneItem();
  const files::ResourceBank& bank = banks[static_cast<size_t>(index)];
  SceneSpan span{bank.image(), bank.image() + bank.image_size(), address};
  // An end below the begin means the 32-bit sum wrapped, as 0xFFFFF000 + 0x2000 = 0x1000 does.
  if (bank.image() == 0 || span.end < span.begin) return SceneItem();
  // The block is checked against the guest memory once, here; its records' reads then check
  // against the block alone.
  if (const rex::memory::GuestArena* arena = Arena(); arena != nullptr && span.end > span.begin) {
    // Every view made from this item copies the pointer, so none may be used after the bank's
    // block is gone.
    span.host = arena->Translate(span.begin, span.end - span.begin);
  }
  // Covers the item's 36-byte header alone; its arrays are checked when their counts are asked
  // for.
  if (!span.Holds(address, SceneItem::kSize)) {
    ReportSceneDataFault(span, "the item", address);
    return SceneItem();
  }
  return SceneItem(span, address);
}

TrackList GetLastTrackList(const SceneItem& item) {
  const uint32_t n = item.trackListCount();
  // The empty case must be caught first, since n - 1 would wrap to 0xFFFFFFFF.
  return n == 0 ? TrackList() : item.trackList(n - 1);
}

// Target lists of kind-3 tracks are not entered, so a list that leads back to itself cannot
// prolong the search.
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

// Array order decides, not time: with markers (8, 5) and (2, 5), id 5 finds the one at time 8.
TrackMarker FindTrackMarker(const SceneTrack& track, uint32_t id) {
  const uint32_t n = track.markerCount();
  for (uint32_t i = 0; i < n; ++i)
    if (const TrackMarker m = track.marker(i); m.id() == id) return m;
  return TrackMarker();
}

}  // namespace title::frontend
