// Fuzz target of the scene data: any bytes as a bank block in guest memory, relocated by the bank
// loader when its offset tree holds (else read as they are), each item through the lookups, one
// object's construction, a few updates, draws (curves, track lists, transforms, sprites) and
// advances, its placement, and the anchors of a one-shot evaluation. Nothing may be read outside
// the block, and every walk must end (the sanitizers and the fuzzer's time-out watch).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "testing/frontend/scene_faults.h"
#include "rex/base/log.h"
#include "testing/memory/fuzz_heaps.h"
#include "testing/title_values/toolkit_values.h"
#include "rex/memory/guest_arena.h"
#include "title/files/resources/resource_bank.h"
#include "title/frontend/overlay/overlay.h"
#include "title/frontend/scene/scene_object.h"

namespace {

constexpr uint32_t kBase = 0x30000000;
constexpr uint32_t kSize = 0x10000;

rex::memory::GuestArena& Arena() {
  static rex::memory::ScopedGuestArena* arena = [] {
    rex::log::SetConsoleEnabled(false);  // faults are logged
    auto* a = new rex::memory::ScopedGuestArena();
    (*a)->Commit(kBase, kSize);
    title::memory::SetHeapDescriptors(test::memory::kFuzzHeaps);
    title::frontend::InstallOverlayPassServices();
    title::frontend::BuildDrawQueue();  // the sprites' queue (its items come from the title's heaps)
    // The standard clock and frame values, so that the advances move and the frames change.
    title::frontend::SetSceneTitleValues(&test::title_values::kStandardSceneValues);
    title::frontend::SetOverlayTitleValues(&test::title_values::kStandardOverlayValues);
    return a;
  }();
  return arena->get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fe = title::frontend;
  rex::memory::GuestArena& arena = Arena();
  if (size < 12 || size > kSize) return 0;
  // The first four bytes choose the track and the markers; the rest is the block.
  const uint32_t choice = uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 | uint32_t{data[3]} << 24;
  data += 4;
  size -= 4;
  uint8_t* block = arena.ToHost(kBase);
  std::memset(block, 0, kSize);
  std::memcpy(block, data, size);
  const auto n = static_cast<uint32_t>(size);
  const bool relocated = title::files::RelocateBankImage(rex::MutableByteView(block, n), kBase).has_value();
  test::frontend::ForgetSceneDataFaults();
  const fe::SceneSpan span{kBase, kBase + n, kBase};
  // Items from the item table when it was relocated, else one item at the block's start.
  uint32_t items[4] = {kBase, 0, 0, 0};
  uint32_t count = 1;
  if (relocated) {
    count = arena.LoadBe32(kBase) < 4 ? arena.LoadBe32(kBase) : 4;
    const uint32_t table = arena.LoadBe32(kBase + 4);
    for (uint32_t i = 0; i < count; ++i) items[i] = arena.LoadBe32(table + 4 * i);
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (!span.Holds(items[i], fe::SceneItem::kSize)) continue;
    const fe::SceneItem item(fe::SceneSpan{kBase, kBase + n, items[i]}, items[i]);
    (void)fe::GetLastTrackList(item);
    const fe::SceneTrack track = fe::FindTrackById(item, choice & 0xFF);
    (void)fe::FindTrackMarker(track, (choice >> 8) & 0xFF);
    fe::SceneObjectDesc desc;
    desc.trackId = (choice & 0x100) != 0 ? choice & 0xFF : 0xFFFFFFFFu;
    desc.startMarkerId = (choice >> 8) & 0xFF;
    desc.endMarkerId = (choice >> 16) & 0xFF;
    desc.flags = choice & 0xFFFF0000u;
    fe::SceneObject object(desc, item);
    for (int step = 0; step < 4; ++step) {
      object.UpdateSceneObject();
      object.DrawSceneObject();
      object.AdvanceSceneObject();
    }
    fe::PlacementRecord placement;
    object.ComputeTrackPlacement(placement);
    fe::AnchorMap anchors;
    fe::AnchorCollector collector(desc, item, &anchors);
    collector.DrawSceneObject();
    fe::ClearDrawQueue();
  }
  return 0;
}
