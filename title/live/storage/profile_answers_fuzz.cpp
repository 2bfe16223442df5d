// The platform's answer buffers as outside data: the first byte chooses the case, the rest is
// the buffer the platform filled.
//   bit 0 clear: a completed profile-settings read (the block behind the sign-in check's read);
//     with bit 1 set, the settings' address word is taken as an offset into the block, so
//     mutations land inside it.
//   bit 0 set: the player's profile block as its title-storage item holds it, read by the
//     profile block task into a record of (byte >> 2) * 37 bytes: the transfer starts, the
//     item is downloaded and the task checks and copies it, as a start of the title does; with
//     bit 1 set, the block's CRC is recomputed over its bytes first, so mutations reach past
//     the check.
// The settings applied are always one of their choices; a copied payload comes from a valid
// block, fits the record, and the record's bytes past it are untouched; an item larger than
// the task's buffer leaves the record as it was.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/xam/online_reads.h"
#include "rex/base/byte_order.h"
#include "rex/base/log.h"
#include "testing/kernel/kernel_fake.h"
#include "rex/memory/guest_arena.h"
#include "testing/live/live_records.h"
#include "testing/title_values/game_values.h"
#include "testing/xam/fake_online.h"
#include "testing/xam/fake_services.h"
#include "title/core/app/app.h"
#include "title/memory/memory.h"
#include "title/live/live.h"
#include "title/live/storage/storage.h"
#include "title/render/render.h"

namespace {

using namespace title;

constexpr memory::HeapDescriptor kHeaps[4] = {
    {0, 1u << 20, 32, "fuzz.system"},
    {2, 1u << 20, 32, memory::kWriteCombinedHeapName},
    {4, 1u << 20, 128, "fuzz.gpu"},
    {6, 4u << 20, 32, "fuzz.main"},
};
constexpr uint8_t kSentinel = 0xA5;
constexpr uint64_t kPlayer = 0x0009000000000200ull;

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
    test::live::ResetLiveState();
    live::ConstructSignInCheckTask();
    live::ConstructProfileBlockTask();
    // The player signed in on Live, on the platform and in the title's sign-in state.
    services.SignIn(0, kPlayer, "User0", platform::xam::kSigninOnline, true);
    live::SigninState& s = live::GetSigninState();
    s.signed_in_mask = 1;
    s.signed_in_count = 1;
    s.live_mask = 1;
    live::GetOnlineState().live_connection = 1;
    live::ClaimActiveUser(0);
  }
  rex::memory::ScopedGuestArena arena;
  test::xam::FakeServices services{test::xam::FakeServices::DefaultConfig(), false};
  live::ScopedLiveTitleValues values{&test::title_values::StandardLiveValues()};
  test::xam::FakeOnline online;  // the title storage, in memory
};

void Settings(bool relative, const uint8_t* data, size_t size) {
  live::SignInCheckTask& t = *live::SignInCheckTaskObject();
  if (size == 0) return;
  t.settings_size = static_cast<uint32_t>(size);
  t.settings_buffer = memory::HeapAllocate(7, t.settings_size, memory::DefaultHeapTag(), 0);
  if (t.settings_buffer == 0) return;
  uint8_t* b = memory::HostPointer(t.settings_buffer);
  std::memcpy(b, data, size);
  if (relative && size >= 8) rex::StoreBe32(b + 4, rex::LoadBe32(b + 4) + t.settings_buffer);
  live::OnlineState& o = live::GetOnlineState();
  o.option_words[0] = o.option_words[1] = o.option_words[2] = 0;
  o.option_byte = 0;
  t.settings_async = platform::xam::XOverlapped{};
  t.check_state = 8;
  if (live::ReadProfileSettings(t) != 0 || t.check_state != 9) __builtin_trap();
  if (o.option_words[0] > 2 || o.option_words[1] > 2 || o.option_words[2] > 1 || o.option_byte > 1) __builtin_trap();
  memory::HeapFree(7, t.settings_buffer);
  t.settings_buffer = 0;
  t.settings_size = 0;
}

void ProfileBlock(Layer& layer, uint8_t control, const uint8_t* data, size_t size) {
  live::ProfileBlockTask& t = *live::ProfileBlockTaskObject();
  std::vector<uint8_t> item(data, data + size);
  if ((control & 2) != 0 && size >= live::kSaveHeaderSize) {
    const int32_t length = static_cast<int32_t>(rex::LoadBe32(item.data() + 12));
    const int32_t room = static_cast<int32_t>(size - live::kSaveHeaderSize);
    rex::StoreBe32(item.data() + 8, live::ComputeCrc32(item.data() + live::kSaveHeaderSize, length < room ? length : room));
  }
  char path[256];
  uint32_t path_length = sizeof path;
  if (platform::xam::BuildStorageServerPath(0, platform::xam::kStorageFacilityPerUser, nullptr, 0,
                                            live::CurrentLiveTitleValues().profileBlockItem.c_str(), path,
                                            &path_length) != 0) {
    __builtin_trap();
  }
  layer.online.items.clear();
  layer.online.items[path] = item;
  const uint32_t capacity = static_cast<uint32_t>(control >> 2) * 37u;
  std::vector<uint8_t> record(capacity + 1, kSentinel);
  if (!live::StartProfileBlockRead(t, record.data(), capacity, live::kProfileBlockTag)) __builtin_trap();
  for (int frame = 0; frame < 20 && base::IsTaskListed(t) != 0; ++frame) {
    live::PumpConsoleServices();
    base::RunTasks();
  }
  uint8_t outcome = 0;
  if (base::IsTaskListed(t) != 0 || !live::PollProfileBlockTask(&outcome)) __builtin_trap();
  if (t.block_buffer != 0 || t.path_buffer != 0) __builtin_trap();
  // A block of this title that fits the record is copied, and nothing past its payload is
  // written; an item the task's buffer cannot hold leaves the record as it was.
  const uint32_t payload = size >= live::kSaveHeaderSize ? rex::LoadBe32(item.data() + 12) : 0;
  const bool valid = live::ValidateSaveBlock(rex::ByteView(item.data(), item.size()), live::kProfileBlockTag) &&
                     payload <= capacity;
  const bool fits = item.size() <= capacity + uint64_t{live::kSaveHeaderSize};
  if (outcome != (fits ? 1 : 0)) __builtin_trap();
  if (valid && fits && std::memcmp(record.data(), item.data() + live::kSaveHeaderSize, payload) != 0) __builtin_trap();
  const uint32_t touched = valid && fits ? payload : (fits ? capacity : 0);
  for (uint32_t i = touched; i <= capacity; ++i) {
    if (record[i] != kSentinel) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Layer* layer = new Layer;
  if (size == 0) return 0;
  const uint8_t control = data[0];
  if ((control & 1) == 0) {
    Settings((control & 2) != 0, data + 1, size - 1);
  } else {
    ProfileBlock(*layer, control, data + 1, size - 1);
  }
  return 0;
}
