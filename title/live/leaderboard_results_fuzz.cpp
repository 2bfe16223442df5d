// The statistics results and friend records as the platform hands them back, sized as it sizes
// them (the buffer is exactly the input): the first byte chooses the completion that reads them
// (the rows of a read around the user or by rank, the friends' statistics, or the friend
// records with a count from the next four bytes). Nothing is read outside the buffer, the
// counts stay within the entries, and every block is freed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "testing/memory/fuzz_heaps.h"
#include "title/memory/memory.h"
#include "title/live/live.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace title::live;
  test::memory::InstallFuzzHeaps();
  if (size < 5 || size > (1u << 18)) return 0;
  const uint8_t mode = data[0] % 3;
  uint32_t count = 0;
  std::memcpy(&count, data + 1, 4);
  data += 5;
  size -= 5;
  auto task = std::make_unique<LeaderboardTask>();
  InitLeaderboardResults(task->results);
  task->queries[0].view_id = 1;
  task->user_xuid = 0x0009000000000001ull;
  const uint32_t block = size != 0 ? title::memory::OperatorNew(static_cast<uint32_t>(size)) : 0;
  if (block != 0) std::memcpy(title::memory::HostPointer(block), data, size);
  if (mode == 2) {
    task->friends_buffer = block;
    task->friends_buffer_size = static_cast<uint32_t>(size);
    task->request.status = 0;
    task->request.result = count;
    BuildFriendsXuidList(*task);
    if (task->xuid_count > size / 196 + 1) std::abort();
  } else {
    task->rows_buffer = block;
    task->rows_buffer_size = static_cast<uint32_t>(size);
    if (mode == 0) {
      ReadLeaderboardRows(*task);
    } else {
      BuildFriendsLeaderboard(*task);
    }
    if (task->results.row_count > kLeaderboardEntries) std::abort();
    if (task->results.user_row >= static_cast<int16_t>(kLeaderboardEntries)) std::abort();
  }
  LeaderboardTaskEnd(*task);
  if (task->rows_buffer != 0 || task->friends_buffer != 0 || task->xuid_list != 0) std::abort();
  return 0;
}
