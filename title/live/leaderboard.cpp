// The leaderboard task: one read of the rankings around the user, from a rank, or among the
// user's friends, as a chain of platform requests polled once per frame, and the operations
// that issue those requests and turn their answers into result rows.
//
// The platform's answers are outside data: every view, row, column and friend record is read
// through the buffer's bounds, with counts clamped to what the buffer and the entries hold.
#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "platform/xam/content_store.h"
#include "platform/xam/online_reads.h"
#include "platform/xam/xam.h"
#include "rex/base/byte_order.h"
#include "title/base/string_util.h"
#include "title/memory/memory.h"
#include "title/live/live.h"
#include "title/live/live_constants.h"
#include "title/live/live_log.h"

namespace title::live {
namespace {

using platform::xam::XFriendRecord;
using platform::xam::XStatsColumn;
using platform::xam::XStatsResults;
using platform::xam::XStatsRow;
using platform::xam::XStatsView;

// Static storage for the one task, which exists only between ConstructLeaderboardTask and
// DestroyLeaderboardTask; outside that span g_task is null and the public calls answer as if there
// were no read.
alignas(LeaderboardTask) unsigned char g_task_storage[sizeof(LeaderboardTask)];
constinit LeaderboardTask* g_task = nullptr;

// Zeroing the caller's address makes a second call harmless and lets 0 mean "no block" everywhere
// in the task.
void FreeBlock(uint32_t& address) {
  if (address == 0) return;
  memory::OperatorDelete(address);
  address = 0;
}

// The sizes go to 0 with the addresses, because the bounds of every later read are built from the
// pair.
void FreeBuffers(LeaderboardTask& task) {
  FreeBlock(task.xuid_list);
  FreeBlock(task.rows_buffer);
  FreeBlock(task.friends_buffer);
  task.rows_buffer_size = 0;
  task.friends_buffer_size = 0;
}

// Can be called at any point of a run: kNoEnumerator marks that nothing is open, so a handle is
// closed once only.
void CloseEnumeration(LeaderboardTask& task) {
  if (task.enumerator == kNoEnumerator) return;
  platform::xam::CloseObjectHandle(task.enumerator);
  task.enumerator = kNoEnumerator;
}

// The view borrows the block and must not be kept past a FreeBlock of rows_buffer. Without a block
// it is empty, so bounded reads from it fail.
rex::ByteView RowsView(const LeaderboardTask& task) {
  if (task.rows_buffer == 0) return {};
  return {memory::HostPointer(task.rows_buffer), task.rows_buffer_size};
}

// The one view of the results when it is the view the query asked for; its row count clamped
// to the rows the buffer holds from its first row.
bool TheView(const LeaderboardTask& task, XStatsView* view) {
  // The positions in the answer (head.views, view->rows, row.columns) are used as offsets from the
  // buffer's start, not as addresses.
  const rex::ByteView buffer = RowsView(task);
  XStatsResults head;
  if (!buffer.Copy(0, &head, sizeof head) || head.view_count != 1) return false;
  if (!buffer.Copy(head.views, view, sizeof *view) || view->view_id != task.queries[0].view_id) return false;
  // Has keeps the unsigned subtraction from wrapping when the rows' offset lies past the end. If
  // the view claims 5 rows and the bytes left hold 3, row_count becomes 3; total_rows is left as
  // the platform gave it.
  const size_t room = buffer.Has(view->rows, 0) ? (buffer.size() - view->rows) / sizeof(XStatsRow) : 0;
  if (view->row_count > room) {
    rex::log::Warning(kLive, "a leaderboard view of {} rows holds {} in its buffer", view->row_count, room);
    view->row_count = static_cast<uint32_t>(room);
  }
  return true;
}

// `k` must be below the row_count that TheView clamped; that is why the result of Copy is not
// looked at.
XStatsRow RowAt(const LeaderboardTask& task, const XStatsView& view, uint32_t k) {
  XStatsRow row;
  RowsView(task).Copy(view.rows + static_cast<size_t>(k) * sizeof(XStatsRow), &row, sizeof row);
  return row;
}

// A block of `size` bytes from the title's new, or 0 (logged) when there is none to be had.
uint32_t NewBlock(uint32_t size) {
  const uint32_t address = size != 0 ? memory::OperatorNewNothrow(size) : 0;
  if (address == 0) rex::log::Warning(kLive, "no leaderboard buffer of {} bytes", size);
  return address;
}

}  // namespace

uint8_t LeaderboardTask::OnStart() { return LeaderboardTaskStart(*this); }
uint8_t LeaderboardTask::OnUpdate() { return RunLeaderboardTask(*this); }
uint8_t LeaderboardTask::OnEnd() { return LeaderboardTaskEnd(*this); }

// A second call keeps the existing task and its results.
void ConstructLeaderboardTask() {
  if (g_task != nullptr) return;
  g_task = ::new (static_cast<void*>(g_task_storage)) LeaderboardTask();
  InitLeaderboardResults(g_task->results);
}

void DestroyLeaderboardTask() {
  if (g_task == nullptr) return;
  // Heaps torn down before the exit step took the buffers with them.
  if (memory::IsMemoryManagerReady()) LeaderboardTaskEnd(*g_task);
  // The object was made by placement new in static storage, so its destructor is called by hand
  // and nothing is freed.
  g_task->~LeaderboardTask();
  g_task = nullptr;
}

LeaderboardTask* LeaderboardTaskObject() { return g_task; }

// Sets the values that stand for "nothing read": all ones for the total and the ranks, and -1 for
// user_row, which otherwise is an index into entries.
void InitLeaderboardResults(LeaderboardResults& results) {
  results.total_rows = 0xFFFFFFFF;
  results.row_count = 0;
  results.user_row = -1;
  for (LeaderboardEntry& e : results.entries) e = LeaderboardEntry{};
  for (uint32_t i = 0; i + 1 < kLeaderboardEntries; ++i) results.entries[i].rank = 0xFFFFFFFF;
  results.top_entry = LeaderboardEntry{};
  results.top_entry.rank = 0xFFFFFFFF;
}

// Opens the enumeration that read_state asks for, allocates a block of the size the open call
// reports and starts the read into it. True means that a request is pending and RunLeaderboardTask
// must wait for it; on false the enumeration is closed again, while a block already made stays
// with the task until its end step.
bool EnumerateLeaderboard(LeaderboardTask& task) {
  FreeBlock(task.friends_buffer);
  FreeBlock(task.rows_buffer);
  task.friends_buffer_size = 0;
  task.rows_buffer_size = 0;
  uint32_t size = 0;
  uint32_t r = 0;
  if (task.read_state == kBoardFriends) {
    r = platform::xam::InvokeOnlineServiceB(static_cast<uint32_t>(GetActiveUserIndex()), 0, kLeaderboardFriendCount,
                                            &size, &task.enumerator);
  } else if (task.read_state == kBoardAroundUser) {
    r = platform::xam::OpenStatsEnumeratorB(0, task.user_xuid, task.row_count, 1, &task.queries[0], &size,
                                            &task.enumerator);
  } else {
    r = platform::xam::OpenStatsEnumeratorA(0, static_cast<uint32_t>(task.start_rank), task.row_count, 1,
                                            &task.queries[0], &size, &task.enumerator);
  }
  if (r != 0) return false;
  const uint32_t block = NewBlock(size);
  if (block == 0) {
    CloseEnumeration(task);
    return false;
  }
  // Friend records and ranking rows have separate buffers, because BuildFriendsXuidList reads the
  // former and TheView only the latter.
  if (task.read_state == kBoardFriends) {
    task.friends_buffer = block;
    task.friends_buffer_size = size;
  } else {
    task.rows_buffer = block;
    task.rows_buffer_size = size;
  }
  // Cleared before each request, so that the status of the previous one is not taken for this
  // one's answer.
  task.request = platform::xam::XOverlapped{};
  // Only a pending answer counts as issued; a call that finishes at once, even without an error,
  // takes the failure path.
  if (platform::xam::EnumerateItems(task.enumerator, memory::HostPointer(block), size, nullptr, &task.request) ==
      platform::xam::kErrorIoPending) {
    return true;
  }
  CloseEnumeration(task);
  return false;
}

// Second half of a friends read: asks for the statistics of the users in xuid_list, which
// BuildFriendsXuidList must have filled. No enumerator is opened here.
bool ReadUserStats(LeaderboardTask& task) {
  if (task.xuid_list == 0) return false;
  FreeBlock(task.rows_buffer);
  task.rows_buffer_size = 0;
  const auto* xuids = reinterpret_cast<const uint64_t*>(memory::HostPointer(task.xuid_list));
  uint32_t size = 0;
  // The first call passes no buffer and only learns the size, so "insufficient buffer" is the one
  // answer that lets the read go on. The second call passes the block and the request.
  if (platform::xam::ReadUserStatsRows(0, task.xuid_count, xuids, task.query_count, task.queries, &size, nullptr,
                                       nullptr) != platform::xam::kErrorInsufficientBuffer) {
    return false;
  }
  task.rows_buffer = NewBlock(size);
  if (task.rows_buffer == 0) return false;
  task.rows_buffer_size = size;
  task.request = platform::xam::XOverlapped{};
  return platform::xam::ReadUserStatsRows(0, task.xuid_count, xuids, task.query_count, task.queries, &size,
                                          memory::HostPointer(task.rows_buffer), &task.request) ==
         platform::xam::kErrorIoPending;
}

// Copies one row into a result entry. The columns are matched by id rather than by position, and
// one that the row lacks stays 0.
void FillLeaderboardEntry(const LeaderboardTask& task, LeaderboardEntry* entry, const XStatsRow* row) {
  if (entry == nullptr || row == nullptr) return;
  entry->column2 = 0;
  entry->column3 = 0;
  entry->column4 = 0;
  entry->reserved[0] = 0;
  entry->reserved[1] = 0;
  entry->rank = row->rank;
  entry->xuid = row->xuid;
  // The extra zero byte ends a gamertag that fills its whole field; BoundedStringCopy then fits it
  // to the entry.
  char name[sizeof row->gamertag + 1] = {};
  std::memcpy(name, row->gamertag, sizeof row->gamertag);
  base::BoundedStringCopy(entry->gamertag, name, sizeof entry->gamertag);
  entry->rating = row->rating;
  const rex::ByteView buffer = RowsView(task);
  // Same clamp as for the rows: the column count is cut to what the buffer holds from the row's
  // first column.
  const size_t room = buffer.Has(row->columns, 0) ? (buffer.size() - row->columns) / sizeof(XStatsColumn) : 0;
  const size_t count = std::min<size_t>(row->column_count, room);
  for (size_t c = 0; c < count; ++c) {
    XStatsColumn column;
    buffer.Copy(row->columns + c * sizeof(XStatsColumn), &column, sizeof column);
    if (column.id == kLeaderboardColumns[0]) entry->column2 = column.value;
    if (column.id == kLeaderboardColumns[1]) entry->column3 = column.value;
    if (column.id == kLeaderboardColumns[2]) entry->column4 = column.value;
  }
}

// Takes over the rows in the platform's order, at most kLeaderboardEntries of them. When the view
// is not the one asked for, the results keep their initial values.
void ReadLeaderboardRows(LeaderboardTask& task) {
  XStatsView view;
  if (!TheView(task, &view)) return;
  LeaderboardResults& results = task.results;
  results.total_rows = view.total_rows;
  const uint32_t n = std::min(view.row_count, kLeaderboardEntries);
  for (uint32_t k = 0; k < n; ++k) {
    const XStatsRow row = RowAt(task, view, k);
    // The leader is known only if rank 1 is among the rows read; for a read that starts at rank
    // 40, top_entry keeps its all-ones rank.
    if (row.rank == 1) FillLeaderboardEntry(task, &results.top_entry, &row);
    FillLeaderboardEntry(task, &results.entries[k], &row);
    if (results.entries[k].xuid == task.user_xuid) results.user_row = static_cast<int16_t>(k);
  }
  results.row_count = static_cast<uint16_t>(n);
}

// Turns the friends enumeration into the list of users for ReadUserStats, with the user always
// first. It also serves an enumeration that found no friends, and the list then holds the user
// alone.
void BuildFriendsXuidList(LeaderboardTask& task) {
  if (task.friends_buffer == 0) return;
  FreeBlock(task.xuid_list);
  uint32_t n = 0;
  // A failed result counts as no friends, and a count above what the buffer can hold is cut below.
  if (platform::xam::GetAsyncResult(&task.request, &n, 0) != 0) n = 0;
  const uint32_t room = task.friends_buffer_size / static_cast<uint32_t>(sizeof(XFriendRecord));
  n = std::min(n, room);
  task.xuid_count = 0;
  // One slot more than the friends, for the user: 3 friends need (3 + 1) * 8 = 32 bytes. Friends
  // skipped below leave slots unused at the end, so xuid_count, not the block's size, tells the
  // list's length.
  task.xuid_list = NewBlock((n + 1) * 8);
  if (task.xuid_list == 0) return;
  auto* list = reinterpret_cast<uint64_t*>(memory::HostPointer(task.xuid_list));
  list[0] = task.user_xuid;
  task.xuid_count = 1;
  const rex::ByteView friends(memory::HostPointer(task.friends_buffer), task.friends_buffer_size);
  for (uint32_t i = 0; i < n; ++i) {
    XFriendRecord record;
    friends.Copy(static_cast<size_t>(i) * sizeof record, &record, sizeof record);
    // A friend is kept only when the two top bits of the state are both clear: 0x00000001 passes,
    // 0x80000001 does not.
    if ((record.state & 0xC0000000u) == 0) list[task.xuid_count++] = record.xuid;
  }
}

// Ranks the user and friends by rating, since the rows are not taken to arrive in that order. It
// sets succeeded itself, and only when at least one row has a rank.
void BuildFriendsLeaderboard(LeaderboardTask& task) {
  XStatsView view;
  if (!TheView(task, &view)) return;
  LeaderboardResults& results = task.results;
  results.total_rows = view.total_rows;
  // (key, row): the rating negated as a 64-bit two's-complement value, so the best comes first.
  std::vector<std::pair<int64_t, uint32_t>> pairs;
  pairs.reserve(view.row_count);
  for (uint32_t k = 0; k < view.row_count; ++k) {
    const XStatsRow row = RowAt(task, view, k);
    // Rows of rank 0 are left out, so a friend without a rank takes no entry.
    if (row.rank == 0) continue;
    // Ratings 50, 200 and -10 give the keys -50, -200 and 10, which sort to 200, 50, -10. The
    // subtraction is unsigned because negating the smallest signed value would overflow.
    pairs.emplace_back(static_cast<int64_t>(0u - static_cast<uint64_t>(row.rating)), k);
  }
  // Rows of equal rating come out in no fixed order, as std::sort is not stable and the row number
  // is not compared.
  std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  if (pairs.empty()) return;
  task.succeeded = 1;
  // The cut comes after the sort, so a long list loses its lowest ratings and not simply its last
  // rows.
  const size_t n = std::min<size_t>(pairs.size(), kLeaderboardEntries);
  for (size_t k = 0; k < n; ++k) {
    const XStatsRow row = RowAt(task, view, pairs[k].second);
    FillLeaderboardEntry(task, &results.entries[k], &row);
    if (results.entries[k].xuid == task.user_xuid) results.user_row = static_cast<int16_t>(k);
  }
  results.row_count = static_cast<uint16_t>(n);
}

// --- the task ------------------------------------------------------------------------------------

bool StartLeaderboardRead(uint32_t kind, uint32_t flags, uint32_t rows, int32_t start_rank) {
  if (g_task == nullptr) return false;
  // Note the order: StartLeaderboardTask takes the start rank before the row count.
  return StartLeaderboardTask(*g_task, kind, start_rank, rows, flags);
}

bool StartLeaderboardTask(LeaderboardTask& task, uint32_t kind, int32_t start_rank, uint32_t row_count,
                          uint32_t flags) {
  // A listed task is refused because its run still uses the query and the buffers; 2 is the only
  // kind accepted.
  if (base::IsTaskListed(task) != 0 || kind != 2) return false;
  task.row_count = row_count;
  task.queries[0] = platform::xam::XStatsQuery{};
  task.queries[0].view_id = kLeaderboardView;
  task.queries[0].column_count = 3;
  for (uint32_t c = 0; c < 3; ++c) task.queries[0].column_ids[c] = kLeaderboardColumns[c];
  task.query_count = 1;
  // The friends flag wins over a start rank. Without it, a start_rank of 101 reads from rank 101,
  // and 0 or a negative one reads around the user.
  if ((flags & 2) != 0) {
    task.start_rank = 0;
    task.read_state = kBoardFriends;
  } else if (start_rank >= 1) {
    task.start_rank = start_rank;
    task.read_state = kBoardByRank;
  } else {
    task.start_rank = 0;
    task.read_state = kBoardAroundUser;
  }
  return base::StartTask(task, kLeaderboardTaskName) != 0;
}

void StopLeaderboardRead() {
  if (g_task != nullptr) base::EndTask(*g_task);
}

// Ready means only that no read is running, so it is also true before the first one; `succeeded`
// tells whether the last run brought results.
bool IsLeaderboardReady(uint8_t* succeeded) {
  if (g_task == nullptr) return false;
  if (base::IsTaskListed(*g_task) != 0) return false;
  if (succeeded != nullptr) *succeeded = g_task->succeeded;
  return true;
}

// The pointer leads into the task itself: the start of the next read resets what it shows, and
// DestroyLeaderboardTask ends its life.
const LeaderboardResults* GetLeaderboardResults() {
  if (g_task == nullptr || base::IsTaskListed(*g_task) != 0 || g_task->succeeded == 0) return nullptr;
  return &g_task->results;
}

uint8_t LeaderboardTaskStart(LeaderboardTask& task) {
  // A handle left from an earlier run was closed by that run's end.
  task.enumerator = kNoEnumerator;
  task.request = platform::xam::XOverlapped{};
  // The user's XUID is fetched once per run; it heads the friends list and later finds the user's
  // own row.
  const int32_t user = GetActiveUserIndex();
  if (!IsUserSignedIn(user) || platform::xam::QueryUserXuid(static_cast<uint32_t>(user), &task.user_xuid) != 0) {
    task.succeeded = 0;
    // The update may still run once before the end: it has nothing to do.
    task.read_state = kBoardFinished;
    base::EndTask(task);
    return 1;
  }
  task.succeeded = 0;
  task.request_pending = 0;
  task.xuid_count = 0;
  FreeBuffers(task);
  // The previous run's results last until here, not just until its end.
  InitLeaderboardResults(task.results);
  task.next_read_state = kBoardFinished;
  return 1;
}

// One step per frame: a call either collects the answer of the pending request or issues the next
// one, and returns 1 only in kBoardFinished. A friends read goes through kBoardFriends,
// kBoardFriendStats and kBoardFinished; the others need a single request.
uint8_t RunLeaderboardTask(LeaderboardTask& task) {
  if (task.request_pending != 0) {
    if (task.request.status == platform::xam::kErrorIoPending) return 0;
    const int32_t e = platform::xam::GetAsyncExtendedError(&task.request);
    // The extended error is negative on failure, as an HRESULT is.
    if (e >= 0) {
      switch (task.read_state) {
        case kBoardAroundUser:
        case kBoardByRank:
          ReadLeaderboardRows(task);
          CloseEnumeration(task);
          task.succeeded = 1;
          break;
        case kBoardFriends:
          // The friends enumeration stays open here and is closed after the statistics, or by the
          // end step; succeeded is still 0.
          BuildFriendsXuidList(task);
          break;
        case kBoardFriendStats:
          BuildFriendsLeaderboard(task);
          CloseEnumeration(task);
          break;
        default:
          break;
      }
      // The successor was chosen when the request was issued, so a state moves on only once its
      // answer has been used.
      task.read_state = task.next_read_state;
    } else if (task.read_state == kBoardFriends &&
               static_cast<uint32_t>(e) == platform::xam::kErrorNoMoreItems) {
      // No friends: the statistics of the user alone are read.
      BuildFriendsXuidList(task);
      task.read_state = task.next_read_state;
    } else {
      rex::log::Info(kLive, "a leaderboard request in state {} failed ({:#x})", task.read_state,
                     static_cast<uint32_t>(e));
      task.read_state = kBoardFinished;
    }
    task.next_read_state = kBoardFinished;
    task.request_pending = 0;
    return 0;
  }
  // Checked only between requests: an answer already pending is still collected after a sign-out,
  // but no further request follows it.
  if (!IsUserSignedIn(GetActiveUserIndex()) || IsUserOnline() == 0) task.read_state = kBoardFinished;
  bool issued = false;
  switch (task.read_state) {
    case kBoardFinished:
      return 1;
    case kBoardAroundUser:
    case kBoardByRank:
      issued = EnumerateLeaderboard(task);
      task.next_read_state = kBoardFinished;
      break;
    case kBoardFriends:
      issued = EnumerateLeaderboard(task);
      task.next_read_state = kBoardFriendStats;
      break;
    case kBoardFriendStats:
      issued = ReadUserStats(task);
      task.next_read_state = kBoardFinished;
      break;
    default:
      task.read_state = kBoardFinished;
      return 0;
  }
  // A request that could not be issued ends the run on the next call, with succeeded left at 0.
  if (issued) {
    task.request_pending = 1;
  } else {
    task.next_read_state = kBoardFinished;
    task.read_state = kBoardFinished;
  }
  return 0;
}

// Also called by DestroyLeaderboardTask for a task that may have ended already. It leaves the
// results alone, so that they can be read after the run.
uint8_t LeaderboardTaskEnd(LeaderboardTask& task) {
  // The cancel must come before the buffers are freed, because a pending request may still write
  // to them.
  if (task.request.status == platform::xam::kErrorIoPending) platform::xam::CancelSystemRequest(&task.request);
  task.request_pending = 0;
  // An enumeration a run left open (a failed read, a stop in the middle) is closed here.
  CloseEnumeration(task);
  FreeBuffers(task);
  return 1;
}

}  // namespace title::live
