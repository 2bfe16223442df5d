// Fuzz target of the player-list event: arbitrary bytes at an arbitrary place near the end of a
// committed guest range. The flow's list must never hold more than eight players, and nothing
// may be read outside the committed range (the sanitizers watch the copies).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "rex/base/log.h"
#include "rex/memory/guest_arena.h"
#include "testing/core/game_flow.h"
#include "title/core/flow/flow.h"

namespace {

constexpr uint32_t kBase = 0x30000000;
constexpr uint32_t kSize = 0x2000;

rex::memory::GuestArena& Arena() {
  static rex::memory::ScopedGuestArena* arena = [] {
    rex::log::SetConsoleEnabled(false);  // the refusals are logged on every run
    auto* a = new rex::memory::ScopedGuestArena();
    (*a)->Commit(kBase, kSize);
    return a;
  }();
  return arena->get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rex::memory::GuestArena& arena = Arena();
  if (size < 2) return 0;
  // The first two bytes place the list; the rest is the list.
  const uint32_t offset = (uint32_t{data[0]} << 8 | data[1]) % kSize;
  data += 2;
  size -= 2;
  uint8_t* range = arena.ToHost(kBase);
  std::memset(range, 0, kSize);
  std::memcpy(range + offset, data, size < kSize - offset ? size : kSize - offset);
  title::core::ResetGameFlow();
  title::core::OnPlayerListEvent(0, kBase + offset);
  if (title::core::GetGameFlow().player_list[title::core::kMatchListCountOffset] > title::core::kMatchPlayerSlots)
    __builtin_trap();
  return 0;
}
