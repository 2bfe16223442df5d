// A save file read back and its slot's values applied: the file is the player's save package
// on the device, the title's read steps list the packages, open the one of its name, read the
// file and hand it to the block check that fills slot 0, and ask who made the package, as a
// load does; the load's end then applies the slots as a finished load does (the side buttons,
// the volumes, the screen mode and the display factor, the kept awards), and both sides map a
// pad that holds every button through the stored codes. Slot 1 holds the file's payload as it
// is. The scaling mode handed to the display is always one the display has, a file is taken
// only when its block is sound and fits the slot, and the steps leave nothing open.
//
// Input: [control byte][save file]. Control bits 0-1: the first slot's user (3: none); bit 2:
// a second user; bit 3: the package is on the device; bit 4: the user made it (else another
// profile did); bit 5: the side whose stored buttons are applied; bit 6: the block's CRC is
// recomputed over its payload first, so mutations reach past the check. The user folder is
// in memory where the machine has it (/dev/shm), and goes when the run ends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/xam/content_store.h"
#include "platform/xam/xam_constants.h"
#include "rex/base/byte_order.h"
#include "rex/base/log.h"
#include "rex/files/file_api.h"
#include "testing/kernel/kernel_fake.h"
#include "rex/memory/guest_arena.h"
#include "testing/live/live_records.h"
#include "testing/sound/scoped_sound_manager.h"
#include "testing/title_values/game_values.h"
#include "testing/xam/content_fixture.h"
#include "testing/xam/fake_services.h"
#include "title/board/board.h"
#include "title/board/input/board_input.h"
#include "title/board/input/pad_reader.h"
#include "title/core/app/app.h"
#include "title/memory/memory.h"
#include "title/display/display.h"
#include "title/live/live.h"
#include "title/live/save_data/save_data.h"
#include "title/live/storage/storage.h"
#include "title/render/render.h"

namespace {

using namespace title;

constexpr memory::HeapDescriptor kHeaps[4] = {
    {0, 1u << 20, 32, "fuzz.system"},
    {2, 4u << 20, 32, memory::kWriteCombinedHeapName},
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
    memory::ResetMemoryManager();
    render::ResetRenderAllocator();
    memory::SetHeapDescriptors(kHeaps);
    memory::InitMemoryManager();
    base::AcquireTaskManager();
    base::InitFrameTiming();
    test::live::ResetLiveState();
    memory::InitEventChannels();
    sound = new test::sound::ScopedSoundManager;
    display = memory::TitleNew<SettingsDisplay>();
    display::BoardDisplayRef ref{display, nullptr};
    render::MakeSharedRef(&ref.block, display);
    display::PublishSharedDisplayRef(ref);
    memory::ReleaseSharedRef(ref.block);
    live::InstallLiveUpperCalls();
    display::InstallDisplayUpperCalls();  // the screen mode and the display factor the storage layer hands on
    live::ConstructStorageObjects();
    live::ConstructSaveContextObject();
    live::InitStorageState();
    board::InitArcadeInputState();
    for (uint32_t user = 0; user < 4; ++user) services.SignIn(user, XuidOf(user), "User" + std::to_string(user));
  }
  static uint64_t XuidOf(uint32_t user) { return 0x0009000000000A00ull + user; }
  rex::memory::ScopedGuestArena arena;
  test::xam::FakeServices services{test::xam::FakeServices::DefaultConfig(), false};
  test::sound::ScopedSoundManager* sound = nullptr;
  SettingsDisplay* display = nullptr;
  live::ScopedLiveTitleValues values{&test::title_values::StandardLiveValues()};
  test::xam::TempContentStore device{"save_slot_fuzz", test::xam::MemoryScratchBase()};
  platform::xam::XContentData list[live::kContentListCapacity];
};

// The layer, made at the first input and kept to the end; its user folder goes when the run
// ends.
Layer& TheLayer() {
  static Layer* layer = [] {
    auto* made = new Layer;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(TheLayer().device.root(), ec);
    });
    return made;
  }();
  return *layer;
}

// The save file of `user` read through the title's steps into slot 0, as a load reads it:
// (taken, made by the user).
std::pair<uint8_t, uint8_t> ReadSave(Layer& layer, int32_t user) {
  live::SaveContext& c = *live::SaveContextObject();
  live::StorageSlot& slot = live::GetStorageState().slots[0];
  c.user = user;
  c.kind = live::kSaveKindLoad;
  c.device = platform::xam::kLocalStorageDevice;
  c.list = layer.list;
  c.list_count = 0;
  c.list_index = 0;
  c.error = live::kSaveErrorNone;
  c.header_tag = live::kBackupSaveTag;
  c.payload = slot.bytes;
  c.payload_length = live::kStorageSlotSize;
  c.on_block_read = live::ApplyLoadedSaveBlock;
  const live::LiveTitleValues& v = live::CurrentLiveTitleValues();
  std::memset(c.content_name, 0, sizeof c.content_name);
  std::memcpy(c.content_name, v.saveContentName.data(), std::min(v.saveContentName.size(), sizeof c.content_name - 1));
  std::memset(c.file_path, 0, sizeof c.file_path);
  std::memcpy(c.file_path, v.saveFilePath.data(), std::min(v.saveFilePath.size(), sizeof c.file_path - 1));
  if (live::StartContentEnumeration(c, platform::xam::kContentTypeSavedGame) == 0) __builtin_trap();
  bool collected = false;
  for (int frame = 0; frame < 40 && !collected; ++frame) {
    layer.services.Pump();
    collected = live::CollectEnumeratedContent(c, c.content_name) != 0;
  }
  if (!collected) __builtin_trap();
  if (c.list_count == 0) return {0, 0};
  if (live::OpenContentForRead(c, &c.list[0], c.file_path) != platform::xam::kErrorIoPending) __builtin_trap();
  uint32_t r = platform::xam::kErrorIoIncomplete;
  for (int frame = 0; frame < 40 && r == platform::xam::kErrorIoIncomplete; ++frame) {
    // The file is read on the file API's worker: the frame waits for it.
    if (c.file != 0) {
      uint32_t bytes = 0;
      (void)rex::files::CurrentFileApi().GetAsyncFileResult(c.file, &c.file_async, &bytes, true);
    }
    layer.services.Pump();
    r = live::ReadSaveStep(c);
  }
  if (r == platform::xam::kErrorIoIncomplete || c.package_event != 0 || c.file != 0 || c.file_buffer != nullptr ||
      layer.device.store().MountedCount() != 0) {
    __builtin_trap();
  }
  const uint8_t creator = live::CheckSaveCreator(c, &c.list[0]);
  return {r == 0 ? 1 : 0, creator};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Layer& layer = TheLayer();
  if (size == 0) return 0;
  const uint8_t control = data[0];
  std::vector<uint8_t> file(data + 1, data + size);
  if ((control & 0x40) != 0 && file.size() >= live::kSaveHeaderSize) {
    const uint32_t length = rex::LoadBe32(file.data() + 12);
    const size_t room = file.size() - live::kSaveHeaderSize;
    rex::StoreBe32(file.data() + 8, live::ComputeCrc32(file.data() + live::kSaveHeaderSize,
                                                       static_cast<int32_t>(length < room ? length : room)));
  }
  live::StorageState& s = live::GetStorageState();
  for (live::StorageSlot& slot : s.slots) std::memset(slot.bytes, 0, live::kStorageSlotSize);
  // Slot 1: the file's payload as it is.
  if (file.size() > live::kSaveHeaderSize) {
    std::memcpy(s.slots[1].bytes, file.data() + live::kSaveHeaderSize,
                std::min<size_t>(file.size() - live::kSaveHeaderSize, live::kStorageSlotSize));
  }
  // Bits 0-1: the first slot's user (3: none); bit 2: a second user.
  const int32_t user = (control & 3) == 3 ? live::kNoUser : control & 3;
  live::GetSigninState().signed_in_mask = user >= 0 ? 1u << user : 0;
  live::GetSigninGlobals().active_user = user;
  s.slot_user[0] = user;
  s.slot_user[1] = (control & 4) != 0 ? 3 : live::kNoUser;
  if ((control & 4) != 0) live::GetSigninState().signed_in_mask |= 1u << 3;

  // The package on the device, made by the user or by another profile.
  std::error_code ec;
  std::filesystem::remove_all(layer.device.root() / platform::xam::kContentFolder, ec);
  uint8_t loaded = 0, creator = 0;
  if (user >= 0) {
    const uint64_t xuid = Layer::XuidOf(static_cast<uint32_t>(user));
    if ((control & 8) != 0) {
      layer.device.PlantPackage(xuid, live::CurrentLiveTitleValues().saveContentName,
                                (control & 0x10) != 0 ? xuid : xuid + 0x100, u"Quorvane", {{"data.bin", file}});
    }
    std::tie(loaded, creator) = ReadSave(layer, user);
    // Taken only when its block is sound and fits the slot: slot 0 is then its payload.
    const bool sound = live::ValidateSaveBlock(rex::ByteView(file.data(), file.size()), live::kBackupSaveTag) &&
                       rex::LoadBe32(file.data() + 12) <= live::kStorageSlotSize;
    if ((loaded != 0) != ((control & 8) != 0 && sound)) __builtin_trap();
    if (loaded != 0 && creator != ((control & 0x10) != 0 ? 1 : 0)) __builtin_trap();
    const uint32_t length = loaded != 0 ? rex::LoadBe32(file.data() + 12) : 0;
    if (loaded != 0 && std::memcmp(s.slots[0].bytes, file.data() + live::kSaveHeaderSize, length) != 0) __builtin_trap();
  }

  layer.display->modes_set = 0;
  live::ApplyLoadedFirstSlot(loaded, creator);
  if (layer.display->modes_set != 1) __builtin_trap();
  if (layer.display->mode != 0 && layer.display->mode != 1 && layer.display->mode != 3) __builtin_trap();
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
