// The platform's answer buffers as outside data: the first byte chooses the case, the rest is
// the buffer the platform filled.
//   bit 0 clear: a completed profile-settings read (the block behind the sign-in check's read);
//     with bit 1 set, the settings' address word is taken as an offset into the block, so
//     mutations land inside it.
//   bit 0 set: a completed download of the title-storage profile block, copied into a record
//     of (byte >> 2) * 37 bytes; with bit 1 set, the block's CRC is recomputed over its bytes
//     before the copy, so mutations reach past the check.
// The settings applied are always one of their choices; a copied payload comes from a valid
// block, fits the record, and the record's bytes past it are untouched.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "rex/base/byte_order.h"
#include "rex/base/log.h"
#include "testing/kernel/kernel_fake.h"
#include "rex/memory/guest_arena.h"
#include "testing/xam/fake_services.h"
#include "title/core/app/app.h"
#include "title/core/memory/memory.h"
#include "title/live/live.h"
#include "title/live/storage/storage.h"
#include "title/render/render.h"

namespace {

using namespace title;

constexpr core::HeapDescriptor kHeaps[4] = {
    {0, 1u << 20, 32, "fuzz.system"},
    {2, 1u << 20, 32, core::kWriteCombinedHeapName},
    {4, 1u << 20, 128, "fuzz.gpu"},
    {6, 4u << 20, 32, "fuzz.main"},
};
constexpr uint8_t kSentinel = 0xA5;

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
    live::ResetLiveState();
    live::ConstructSignInCheckTask();
    live::ConstructProfileBlockTask();
  }
  rex::memory::ScopedGuestArena arena;
  test::xam::FakeServices services{test::xam::FakeServices::DefaultConfig(), false};
};

void Settings(bool relative, const uint8_t* data, size_t size) {
  live::SignInCheckTask& t = *live::SignInCheckTaskObject();
  if (size == 0) return;
  t.settings_size = static_cast<uint32_t>(size);
  t.settings_buffer = core::HeapAllocate(7, t.settings_size, core::DefaultHeapTag(), 0);
  if (t.settings_buffer == 0) return;
  uint8_t* b = core::HostPointer(t.settings_buffer);
  std::memcpy(b, data, size);
  if (relative && size >= 8) rex::StoreBe32(b + 4, rex::LoadBe32(b + 4) + t.settings_buffer);
  live::OnlineState& o = live::GetOnlineState();
  o.option_words[0] = o.option_words[1] = o.option_words[2] = 0;
  o.option_byte = 0;
  t.settings_async = platform::xam::XOverlapped{};
  t.check_state = 8;
  if (live::ReadProfileSettings(t) != 0 || t.check_state != 9) __builtin_trap();
  if (o.option_words[0] > 2 || o.option_words[1] > 2 || o.option_words[2] > 1 || o.option_byte > 1) __builtin_trap();
  core::HeapFree(7, t.settings_buffer);
  t.settings_buffer = 0;
  t.settings_size = 0;
}

void ProfileBlock(uint8_t control, const uint8_t* data, size_t size) {
  live::ProfileBlockTask& t = *live::ProfileBlockTaskObject();
  if (size == 0) return;
  t.block_size = static_cast<uint32_t>(size);
  t.block_buffer = core::HeapAllocate(7, t.block_size, core::DefaultHeapTag(), 0);
  if (t.block_buffer == 0) return;
  uint8_t* b = core::HostPointer(t.block_buffer);
  std::memcpy(b, data, size);
  if ((control & 2) != 0 && size >= live::kSaveHeaderSize) {
    const int32_t length = static_cast<int32_t>(rex::LoadBe32(b + 12));
    const int32_t room = static_cast<int32_t>(size - live::kSaveHeaderSize);
    rex::StoreBe32(b + 8, live::ComputeCrc32(b + live::kSaveHeaderSize, length < room ? length : room));
  }
  const uint32_t capacity = static_cast<uint32_t>(control >> 2) * 37u;
  std::vector<uint8_t> record(capacity + 1, kSentinel);
  const bool valid = live::ValidateSaveBlock(rex::ByteView(b, size), live::kProfileBlockTag);
  t.mode = 0;
  t.destination = record.data();
  t.destination_length = capacity;
  t.expected_tag = live::kProfileBlockTag;
  t.async = platform::xam::XOverlapped{};
  t.transfer_started = 1;
  if (live::UpdateProfileBlockTask(t) != 1 || t.outcome != 1) __builtin_trap();
  const uint32_t payload = size >= live::kSaveHeaderSize ? rex::LoadBe32(b + 12) : 0;
  const bool copied = valid && payload <= capacity;
  if (copied && std::memcmp(record.data(), b + live::kSaveHeaderSize, payload) != 0) __builtin_trap();
  const uint32_t touched = copied ? payload : capacity;
  for (uint32_t i = touched; i <= capacity; ++i) {
    if (record[i] != kSentinel) __builtin_trap();
  }
  core::HeapFree(7, t.block_buffer);
  t.block_buffer = 0;
  t.block_size = 0;
  t.destination = nullptr;
  t.destination_length = 0;
  t.transfer_started = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Layer* layer = new Layer;
  (void)layer;
  if (size == 0) return 0;
  const uint8_t control = data[0];
  if ((control & 1) == 0) {
    Settings((control & 2) != 0, data + 1, size - 1);
  } else {
    ProfileBlock(control, data + 1, size - 1);
  }
  return 0;
}
