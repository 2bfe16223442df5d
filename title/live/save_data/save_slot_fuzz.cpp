// A loaded save slot's values: the save file's payload fills the two slots and the load's end
// applies them as a finished load does (the side buttons, the volumes, the screen mode and the
// display factor, the kept awards), then both sides map a pad that holds every button through
// the stored codes. The first byte chooses the users and the load's outcome; the rest fills
// slot 0, then slot 1. The scaling mode handed to the display is always one the display has.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "rex/base/log.h"
#include "testing/kernel/kernel_fake.h"
#include "rex/memory/guest_arena.h"
#include "testing/sound/scoped_sound_manager.h"
#include "testing/xam/fake_services.h"
#include "title/board/board.h"
#include "title/board/input/board_input.h"
#include "title/board/input/pad_reader.h"
#include "title/core/app/app.h"
#include "title/core/memory/memory.h"
#include "title/display/display.h"
#include "title/live/live.h"
#include "title/live/save_data/save_data.h"
#include "title/live/storage/storage.h"
#include "title/render/render.h"

namespace {

using namespace title;

constexpr core::HeapDescriptor kHeaps[4] = {
    {0, 1u << 20, 32, "fuzz.system"},
    {2, 4u << 20, 32, core::kWriteCombinedHeapName},
    {4, 1u << 20, 128, "fuzz.gpu"},
    {6, 4u << 20, 32, "fuzz.main"},
};

// The board display as the storage layer sees it: the last scaling mode and factor given.
class SettingsDisplay final : public display::BoardDisplay {
 public:
  uint32_t mode = 0;
  int modes_set = 0;
  void SetBoardViewport(float, float) override {}
  void StoreParameterBlock(const display::FrameParameterBlock&) override {}
  void SetProjectionScale(float, float) override {}
  void SetProjectionMode(uint8_t) override {}
  void SetDepthRange(float, float) override {}
  void AppendAuxMatrix(const float*) override {}
  void AppendAuxTriple(const float*) override {}
  void SubmitPolygonData(const display::PolygonDrawRecord&, float) override {}
  void FinishFrameBatches(const display::ConvertedVertex*, uint32_t) override {}
  void BindBoardTexture(uint32_t, render::TextureRecord*, uint32_t) override {}
  void SetTextureEnvironmentValue(float) override {}
  void SetScalingMode(uint32_t m) override {
    mode = m;
    ++modes_set;
  }
  void SetPictureLevel(float) override {}
  void ApplyPictureLevel() override {}
};

struct Layer {
  Layer() {
    rex::log::SetConsoleEnabled(false);
    rex::log::SetThreshold(rex::log::Level::kOff);
    rex::kernel::ResetKernelForTest();
    core::ResetMemoryManager();
    render::ResetRenderAllocator();
    core::SetHeapDescriptors(kHeaps);
    core::InitMemoryManager();
    core::AcquireTaskManager();
    core::InitFrameTiming();
    live::ResetLiveState();
    core::InitEventChannels();
    sound = new test::sound::ScopedSoundManager;
    display = core::TitleNew<SettingsDisplay>();
    display::BoardDisplayRef ref{display, nullptr};
    render::MakeSharedRef(&ref.block, display);
    display::PublishSharedDisplayRef(ref);
    core::ReleaseSharedRef(ref.block);
    live::ConstructStorageObjects();
    live::ConstructSaveContextObject();
    live::InitStorageState();
    board::InitArcadeInputState();
  }
  rex::memory::ScopedGuestArena arena;
  test::xam::FakeServices services{test::xam::FakeServices::DefaultConfig(), false};
  test::sound::ScopedSoundManager* sound = nullptr;
  SettingsDisplay* display = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Layer* layer = new Layer;
  if (size == 0) return 0;
  const uint8_t control = data[0];
  ++data;
  --size;
  live::StorageState& s = live::GetStorageState();
  for (live::StorageSlot& slot : s.slots) {
    const size_t n = size < live::kStorageSlotSize ? size : live::kStorageSlotSize;
    std::memset(slot.bytes, 0, live::kStorageSlotSize);
    if (n != 0) std::memcpy(slot.bytes, data, n);
    data += n;
    size -= n;
  }
  // Bits 0-1: the first slot's user (3: none); bit 2: a second user; bits 3-4: loaded, creator.
  const int32_t user = (control & 3) == 3 ? live::kNoUser : control & 3;
  live::GetSigninState().signed_in_mask = user >= 0 ? 1u << user : 0;
  live::GetSigninGlobals().active_user = user;
  s.slot_user[0] = user;
  s.slot_user[1] = (control & 4) != 0 ? 3 : live::kNoUser;
  if ((control & 4) != 0) live::GetSigninState().signed_in_mask |= 1u << 3;
  const uint8_t loaded = (control >> 3) & 1;
  const uint8_t creator = (control >> 4) & 1;

  layer->display->modes_set = 0;
  live::ApplyLoadedFirstSlot(loaded, creator);
  if (layer->display->modes_set != 1) __builtin_trap();
  if (layer->display->mode != 0 && layer->display->mode != 1 && layer->display->mode != 3) __builtin_trap();
  live::ApplyLoadedSecondSlot(loaded, creator);
  live::ApplyStoredButtonsToSide((control >> 5) & 1);
  for (int32_t side = 0; side < 2; ++side) {
    const live::SideButtonSettings b = live::GetSideButtonSettings(side);
    live::UpdateSideButtonSettings(side, &b);
  }
  board::PadReaderState& pads = board::BoardPadReader();
  for (auto& pad : pads.pads) {
    pad.connected = 1;
    pad.held = ~0u;
  }
  board::MapPadToArcadeInputs(0);
  board::MapPadToArcadeInputs(1);
  return 0;
}
