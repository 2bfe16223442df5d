/*
 * Answers leaderboard, friends-list and title-storage requests from maps in memory or files under
 * the user root. An enumerator call gathers its rows at once and keeps them under a new handle;
 * EnumerateItems later delivers them through an overlapped request. Storage transfers take a path
 * made by BuildStorageServerPath and turn it back into a file name. The request methods ask
 * PlanRequest first: a plan can fix the return value, substitute raw bytes for the rows, fail the
 * completion or keep it pending, the last two through Finish. Completions write through the
 * caller's pointers, which must stay valid until then.
 */
#include "platform/xam/online_reads.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "platform/xam/content_store.h"
#include "platform/xam/profile_file.h"
#include "platform/xam/xam.h"
#include "platform/xam/xam_constants.h"
#include "platform/xam/xam_log.h"
#include "rex/app/app.h"
#include "rex/base/byte_order.h"
#include "rex/base/settings.h"

namespace platform::xam {
namespace {

// A request planned never to complete.
class NeverDone final : public SystemRequests::Work {
 public:
  std::optional<RequestOutcome> Poll() override { return std::nullopt; }
};

// The low 16 bits of the HRESULT become the plain error code and the whole value goes beside it:
// 0x80070012 gives 0x12. The transferred count is 0.
RequestOutcome Failed(int32_t hresult) {
  return RequestOutcome{static_cast<uint32_t>(hresult) & 0xFFFFu, hresult, 0};
}

// A missing service, a failed query and a zero XUID all count as not signed in, and `xuid` is then
// left untouched. True also means that there is a current service, which InvokeOnlineServiceB
// relies on.
bool SignedIn(uint32_t user, uint64_t* xuid) {
  SystemServices* s = CurrentServices();
  uint64_t x = 0;
  if (s == nullptr || s->QueryUserXuid(user, &x) != kErrorSuccess || x == 0) return false;
  if (xuid != nullptr) *xuid = x;
  return true;
}

// At least one query is needed. A query with no columns is valid, and its rows then carry none.
bool QueriesValid(uint32_t query_count, const XStatsQuery* queries) {
  if (queries == nullptr || query_count == 0 || query_count > kMaxStatsQueries) return false;
  for (uint32_t i = 0; i < query_count; ++i) {
    if (queries[i].column_count > kMaxStatsColumns) return false;
  }
  return true;
}

// The row as the query asks for it: the query's columns that the row holds, in the query's order.
StatsEntry Projected(const StatsEntry& row, const XStatsQuery& query) {
  // Columns that the row lacks are left out, so the result can hold fewer than the query names. A
  // query for 5, 9, 2 on a row holding 2 and 5 gives 5, 2.
  StatsEntry out = row;
  out.columns.clear();
  for (uint32_t c = 0; c < query.column_count; ++c) {
    for (const auto& [id, value] : row.columns) {
      if (id == query.column_ids[c]) out.columns.emplace_back(id, value);
    }
  }
  return out;
}

constexpr const char* kServerPathPrefix = "/title_storage/";

}  // namespace

// --- tables ------------------------------------------------------------------------------------------

rex::Result<std::vector<StatsEntry>> ParseStatsTable(std::span<const uint8_t> file) {
  // The payload is a row count of 4 bytes, then the rows, little-endian: XUID (8), rank (4),
  // rating (8), gamertag length (1), the gamertag, column count (1), and 6 bytes for each column.
  auto payload = ParseProfileRecord(file, kStatsTableKind);
  if (!payload) return rex::MakeError(payload.error().kind, payload.error().message);
  const rex::ByteView v(*payload);
  if (!v.Has(0, 4)) return rex::MakeError(rex::ErrorKind::kInvalidArgument, "no row count");
  const uint32_t n = v.Le32(0);
  // Bounded before the reserve, so a damaged count cannot ask for a huge allocation.
  if (n > kMaxStatsTableRows) return rex::MakeError(rex::ErrorKind::kInvalidArgument, fmt::format("{} rows", n));
  std::vector<StatsEntry> rows;
  rows.reserve(n);
  size_t o = 4;
  for (uint32_t i = 0; i < n; ++i) {
    if (!v.Has(o, 21)) return rex::MakeError(rex::ErrorKind::kInvalidArgument, fmt::format("row {} is cut", i));
    StatsEntry e;
    e.xuid = v.Le64(o);
    e.rank = v.Le32(o + 8);
    e.rating = static_cast<int64_t>(v.Le64(o + 12));
    const uint8_t g = v.U8(o + 20);
    o += 21;
    // The extra byte is the column count behind the gamertag, so this one check also covers its
    // read below.
    if (g > 16 || !v.Has(o, g + 1u)) {
      return rex::MakeError(rex::ErrorKind::kInvalidArgument, fmt::format("row {}: bad gamertag", i));
    }
    e.gamertag.assign(reinterpret_cast<const char*>(v.data() + o), g);
    o += g;
    const uint8_t c = v.U8(o);
    o += 1;
    if (c > kMaxStatsColumns || !v.Has(o, c * 6u)) {
      return rex::MakeError(rex::ErrorKind::kInvalidArgument, fmt::format("row {}: bad columns", i));
    }
    // A column is a 2-byte id and a 4-byte signed value. The check above has covered all `c` of
    // them.
    for (uint32_t k = 0; k < c; ++k, o += 6) e.columns.emplace_back(v.Le16(o), static_cast<int32_t>(v.Le32(o + 2)));
    rows.push_back(std::move(e));
  }
  // The rows must fill the payload exactly: one row without gamertag or columns takes 22 bytes, so
  // its payload is 26 bytes long.
  if (o != v.size()) return rex::MakeError(rex::ErrorKind::kInvalidArgument, "bytes after the last row");
  return rows;
}

std::vector<uint8_t> EncodeStatsTable(const std::vector<StatsEntry>& rows) {
  std::vector<uint8_t> p(4);
  // Rows, gamertags and columns are cut to the limits that ParseStatsTable enforces. The stored
  // counts are those after the cut, so they agree with the bytes that follow.
  const size_t n = std::min<size_t>(rows.size(), kMaxStatsTableRows);
  rex::StoreLe32(p.data(), static_cast<uint32_t>(n));
  for (size_t i = 0; i < n; ++i) {
    const StatsEntry& e = rows[i];
    uint8_t fixed[21];
    rex::StoreLe64(fixed, e.xuid);
    rex::StoreLe32(fixed + 8, e.rank);
    rex::StoreLe64(fixed + 12, static_cast<uint64_t>(e.rating));
    const size_t g = std::min<size_t>(e.gamertag.size(), 16);
    fixed[20] = static_cast<uint8_t>(g);
    p.insert(p.end(), fixed, fixed + 21);
    p.insert(p.end(), e.gamertag.begin(), e.gamertag.begin() + static_cast<ptrdiff_t>(g));
    const size_t c = std::min<size_t>(e.columns.size(), kMaxStatsColumns);
    p.push_back(static_cast<uint8_t>(c));
    for (size_t k = 0; k < c; ++k) {
      uint8_t col[6];
      rex::StoreLe16(col, e.columns[k].first);
      rex::StoreLe32(col + 2, static_cast<uint32_t>(e.columns[k].second));
      p.insert(p.end(), col, col + 6);
    }
  }
  return EncodeProfileRecord(kStatsTableKind, p);
}

uint32_t StatsResultsSize(const std::vector<StatsViewRows>& views) {
  // Summed in 64 bits and capped at the end, so an oversized result reports the largest size
  // instead of wrapping to a small one.
  uint64_t size = sizeof(XStatsResults) + views.size() * sizeof(XStatsView);
  for (const StatsViewRows& v : views) {
    for (const StatsEntry& r : v.rows) size += sizeof(XStatsRow) + r.columns.size() * sizeof(XStatsColumn);
  }
  return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

// Lays out the header, then the views, then the rows of all views, then the columns of all rows.
// The `views`, `rows` and `columns` fields are byte offsets from the start of the buffer, not
// pointers. Nothing is written when the whole result does not fit.
bool WriteStatsResults(const std::vector<StatsViewRows>& views, uint8_t* buffer, uint32_t size) {
  if (buffer == nullptr || StatsResultsSize(views) > size) return false;
  XStatsResults head;
  head.view_count = static_cast<uint32_t>(views.size());
  head.views = sizeof(XStatsResults);
  std::memcpy(buffer, &head, sizeof head);
  uint32_t rows_at = head.views + static_cast<uint32_t>(views.size() * sizeof(XStatsView));
  uint32_t row_count_total = 0;
  // The columns begin behind the last row of the last view, so the rows of all views are counted
  // first. With views of 2 and 1 rows, the columns start three XStatsRow sizes after `rows_at`.
  for (const StatsViewRows& v : views) row_count_total += static_cast<uint32_t>(v.rows.size());
  uint32_t columns_at = rows_at + row_count_total * static_cast<uint32_t>(sizeof(XStatsRow));
  for (size_t i = 0; i < views.size(); ++i) {
    const StatsViewRows& v = views[i];
    XStatsView view;
    view.view_id = v.view_id;
    view.total_rows = v.total_rows;
    view.row_count = static_cast<uint32_t>(v.rows.size());
    view.rows = rows_at;
    // Each structure is filled locally and copied in bytewise, so the buffer needs no particular
    // alignment.
    std::memcpy(buffer + head.views + i * sizeof(XStatsView), &view, sizeof view);
    for (const StatsEntry& e : v.rows) {
      XStatsRow row;
      row.xuid = e.xuid;
      row.rank = e.rank;
      row.rating = e.rating;
      // Rows from the `tables` map have not passed the parser's check of the gamertag length,
      // hence the cut at 16 here.
      std::memcpy(row.gamertag, e.gamertag.data(), std::min<size_t>(e.gamertag.size(), 16));
      row.column_count = static_cast<uint32_t>(e.columns.size());
      // A row without columns still gets an offset, the place where the next row's columns begin;
      // its count of 0 tells that nothing there belongs to it.
      row.columns = columns_at;
      std::memcpy(buffer + rows_at, &row, sizeof row);
      rows_at += sizeof(XStatsRow);
      for (const auto& [id, value] : e.columns) {
        XStatsColumn col;
        col.id = id;
        col.value = value;
        std::memcpy(buffer + columns_at, &col, sizeof col);
        columns_at += sizeof(XStatsColumn);
      }
    }
  }
  return true;
}

// --- the service ---------------------------------------------------------------------------------------

OnlineReads::OnlineReads(std::string user_root) : user_root_(std::move(user_root)) {}
OnlineReads::~OnlineReads() = default;

// A table in memory takes precedence over the file of the same view. Missing, unreadable and
// damaged files all read as an empty table, and a missing one is not logged. Callers rely on the
// sort: `rank - 1u` turns rank 0 into 0xFFFFFFFF, which puts the unranked rows behind all others.
std::vector<StatsEntry> OnlineReads::Table(uint32_t view_id) const {
  std::vector<StatsEntry> rows;
  if (auto it = tables.find(view_id); it != tables.end()) {
    rows = it->second;
  } else if (!user_root_.empty()) {
    const std::string path = fmt::format("{}/stats/{}", user_root_, view_id);
    auto file = ReadFileBounded(path, kProfileFileMaxSize);
    if (!file) {
      // A view without a file is an ordinary case, so it passes without a warning.
      if (file.error().kind != rex::ErrorKind::kNotFound) {
        rex::log::Warning(kXam, "the leaderboard table {} is not read: {}", path, file.error().message);
      }
      return {};
    }
    auto parsed = ParseStatsTable(*file);
    if (!parsed) {
      rex::log::Warning(kXam, "the leaderboard table {} is damaged and reads as empty: {}", path,
                        parsed.error().message);
      return {};
    }
    rows = std::move(*parsed);
  }
  // Best rank first, unranked rows last.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const StatsEntry& a, const StatsEntry& b) { return (a.rank - 1u) < (b.rank - 1u); });
  return rows;
}

// Starts the overlapped request that ends a call. The work runs after the calling method has
// returned, so it must own copies of what it needs and not refer to that method's locals.
uint32_t OnlineReads::Finish(XOverlapped* overlapped, const std::optional<RequestPlan>& plan,
                             std::function<RequestOutcome()> work) {
  SystemServices* s = CurrentServices();
  if (s == nullptr) return kErrorFunctionFailed;
  // A planned hang or failure takes the place of `work`, which is then dropped without running: a
  // planned upload failure writes no file.
  if (plan && plan->never) return s->requests().Start(overlapped, std::make_unique<NeverDone>(), 1);
  if (plan && plan->completion_error) {
    // Copied out of the plan, which belongs to the caller and is gone when the lambda runs.
    const int32_t e = *plan->completion_error;
    return s->requests().StartAfterFrames(overlapped, 1, [e] { return Failed(e); });
  }
  return s->requests().StartAfterFrames(overlapped, 1, std::move(work));
}

// Shared part of the two leaderboard enumerators, which differ in `first`: it receives the sorted
// table and returns the index of the first row to hand out. A planned call result comes before the
// argument checks and leaves the outputs unwritten.
uint32_t OnlineReads::OpenStats(const char* call, uint32_t query_count, const XStatsQuery* queries, uint32_t row_count,
                                uint32_t* buffer_size, uint32_t* handle,
                                const std::function<size_t(const std::vector<StatsEntry>&)>& first) {
  std::optional<RequestPlan> plan = PlanRequest(call);
  if (plan && plan->call_result) return *plan->call_result;
  if (!QueriesValid(query_count, queries) || row_count == 0 || row_count > 100 || buffer_size == nullptr ||
      handle == nullptr) {
    return kErrorInvalidParameter;
  }
  SystemServices* s = CurrentServices();
  if (s == nullptr) return kErrorFunctionFailed;
  Enumeration e;
  for (uint32_t i = 0; i < query_count; ++i) {
    const std::vector<StatsEntry> table = Table(queries[i].view_id);
    StatsViewRows v;
    // The total counts the ranked rows of the whole table, not those selected below.
    v.view_id = queries[i].view_id;
    v.total_rows = static_cast<uint32_t>(
        std::count_if(table.begin(), table.end(), [](const StatsEntry& r) { return r.rank != 0; }));
    // Clamped because `first` may return any index. From there up to `row_count` ranked rows are
    // taken for this query, so several queries can together give more rows than that.
    const size_t start = std::min(first(table), table.size());
    for (size_t k = start; k < table.size() && v.rows.size() < row_count; ++k) {
      if (table[k].rank != 0) v.rows.push_back(Projected(table[k], queries[i]));
    }
    e.views.push_back(std::move(v));
  }
  // Raw bytes of the plan replace the built views at delivery, and the reported buffer size
  // follows them.
  if (plan && !plan->raw.empty()) e.raw = plan->raw;
  // The event object supplies the handle under which the enumeration is kept. It is created after
  // the tables are read, and on failure neither output has been written.
  const uint32_t h = s->CreateEventObject(0, 0);
  if (h == 0) return kErrorFunctionFailed;
  *buffer_size = !e.raw.empty() ? static_cast<uint32_t>(e.raw.size()) : StatsResultsSize(e.views);
  // An enumeration abandoned without its end is dropped when too many are open.
  while (enumerations_.size() >= kMaxContentEnumerations) enumerations_.erase(enumerations_.begin());
  // Stored after room was made, so the new enumeration cannot be the one dropped. The buffer size
  // had to be computed before this move empties `e`.
  enumerations_[h] = std::move(e);
  *handle = h;
  return kErrorSuccess;
}

uint32_t OnlineReads::OpenStatsEnumeratorA(uint32_t title_id, uint32_t start_rank, uint32_t row_count,
                                           uint32_t query_count, const XStatsQuery* queries, uint32_t* buffer_size,
                                           uint32_t* handle) {
  (void)title_id;
  // Starts at the first ranked row whose rank is at least `start_rank`. With ranks 1, 2, 5 and an
  // unranked row, a start rank of 3 gives index 2, the row ranked 5.
  return OpenStats("OpenStatsEnumeratorA", query_count, queries, row_count, buffer_size, handle,
                   [start_rank](const std::vector<StatsEntry>& t) {
                     size_t k = 0;
                     while (k < t.size() && t[k].rank != 0 && t[k].rank < start_rank) ++k;
                     // Past the last rank this is the first unranked row or the end of the table,
                     // and OpenStats then finds no rows.
                     return k;
                   });
}

uint32_t OnlineReads::OpenStatsEnumeratorB(uint32_t title_id, uint64_t xuid, uint32_t row_count, uint32_t query_count,
                                           const XStatsQuery* queries, uint32_t* buffer_size, uint32_t* handle) {
  (void)title_id;
  // Picks a window of `row_count` rows around the player's own row. The ranked rows come first in
  // the sorted table, so counting them gives the end of the usable range.
  return OpenStats("OpenStatsEnumeratorB", query_count, queries, row_count, buffer_size, handle,
                   [xuid, row_count](const std::vector<StatsEntry>& t) {
                     size_t ranked = 0;
                     while (ranked < t.size() && t[ranked].rank != 0) ++ranked;
                     size_t pos = 0;
                     while (pos < ranked && t[pos].xuid != xuid) ++pos;
                     // A player who is absent or unranked gets the top of the table.
                     if (pos == ranked) return size_t{0};
                     // The player is put in the middle and the window is kept inside the ranked
                     // rows. With 20 ranked rows and a window of 5, position 10 starts at 8, and
                     // position 19 starts at 15 instead of 17, so the window stays full. A table
                     // no larger than the window is shown from its start.
                     const size_t half = row_count / 2;
                     size_t start = pos > half ? pos - half : 0;
                     if (ranked > row_count) start = std::min(start, ranked - row_count);
                     else start = 0;
                     return start;
                   });
}

// Opens an enumeration of the user's entry in `friends`, where `start` is an index into that list.
// The buffer size reported is for `count` records, even when fewer are held. A user without
// friends still gets a handle, and EnumerateItems then reports the end.
uint32_t OnlineReads::InvokeOnlineServiceB(uint32_t user, uint32_t start, uint32_t count, uint32_t* buffer_size,
                                           uint32_t* handle) {
  std::optional<RequestPlan> plan = PlanRequest("InvokeOnlineServiceB");
  if (plan && plan->call_result) return *plan->call_result;
  if (buffer_size == nullptr || handle == nullptr || count == 0 || count > 100) return kErrorInvalidParameter;
  if (!SignedIn(user, nullptr)) return kErrorNoSuchUser;
  // Not null here: SignedIn has just succeeded with the same service.
  SystemServices* s = CurrentServices();
  Enumeration e;
  // Tells EnumerateItems to deliver friend records instead of leaderboard views.
  e.friends_list = true;
  if (auto it = friends.find(user); it != friends.end()) {
    // A `start` beyond the list leaves the records empty.
    for (size_t i = start; i < it->second.size() && e.records.size() < count; ++i) e.records.push_back(it->second[i]);
  }
  if (plan && !plan->raw.empty()) e.raw = plan->raw;
  const uint32_t h = s->CreateEventObject(0, 0);
  if (h == 0) return kErrorFunctionFailed;
  while (enumerations_.size() >= kMaxContentEnumerations) enumerations_.erase(enumerations_.begin());
  *buffer_size = !e.raw.empty() ? static_cast<uint32_t>(e.raw.size()) : count * static_cast<uint32_t>(sizeof(XFriendRecord));
  enumerations_[h] = std::move(e);
  *handle = h;
  return kErrorSuccess;
}

// Hands out an enumeration as a whole in one request; the next request completes with
// kErrorNoMoreFiles. The buffer is filled at completion, not during this call.
uint32_t OnlineReads::EnumerateItems(uint32_t handle, void* buffer, uint32_t buffer_size, uint32_t* count,
                                     XOverlapped* overlapped) {
  std::optional<RequestPlan> plan = PlanRequest("EnumerateItems");
  if (plan && plan->call_result) return *plan->call_result;
  auto it = enumerations_.find(handle);
  if (it == enumerations_.end() || buffer == nullptr || overlapped == nullptr) return kErrorInvalidParameter;
  Enumeration& e = it->second;
  // The number of items is reported by the request's outcome, so this output is just cleared.
  if (count != nullptr) *count = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  // An empty friends list ends at the first request. A leaderboard enumeration without rows does
  // not: its first request still delivers the views with their totals.
  const bool empty = e.handed_out || (e.friends_list && e.raw.empty() && e.records.empty());
  if (empty) {
    return Finish(overlapped, plan, [] { return Failed(HResultFromWin32(kErrorNoMoreFiles)); });
  }
  // Set before the request starts, so a completion that fails also uses up the enumeration.
  e.handed_out = true;
  if (!e.raw.empty()) {
    // The work gets its own copy, because the enumeration may be dropped before it runs.
    std::vector<uint8_t> raw = e.raw;
    // Raw friend data counts as many items as whole records fit in it; raw leaderboard data counts
    // as one.
    const uint32_t n = e.friends_list ? static_cast<uint32_t>(raw.size() / sizeof(XFriendRecord)) : 1;
    return Finish(overlapped, plan, [out, buffer_size, raw, n] {
      std::memcpy(out, raw.data(), std::min<size_t>(raw.size(), buffer_size));
      return RequestOutcome{kErrorSuccess, 0, n};
    });
  }
  if (e.friends_list) {
    std::vector<XFriendRecord> records = e.records;
    // Cut to the whole records that fit: a buffer for 3 records receives the first 3 of 5, and the
    // outcome reports 3.
    records.resize(std::min<size_t>(records.size(), buffer_size / sizeof(XFriendRecord)));
    return Finish(overlapped, plan, [out, records] {
      if (!records.empty()) std::memcpy(out, records.data(), records.size() * sizeof(XFriendRecord));
      return RequestOutcome{kErrorSuccess, 0, static_cast<uint32_t>(records.size())};
    });
  }
  std::vector<StatsViewRows> views = e.views;
  return Finish(overlapped, plan, [out, buffer_size, views] {
    // Views are linked by offsets and cannot be cut short, so a small buffer fails the request
    // here, while friend records and raw bytes are clipped.
    if (!WriteStatsResults(views, out, buffer_size)) return Failed(HResultFromWin32(kErrorInsufficientBuffer));
    uint32_t rows = 0;
    for (const StatsViewRows& v : views) rows += static_cast<uint32_t>(v.rows.size());
    return RequestOutcome{kErrorSuccess, 0, rows};
  });
}

// Called first with a null or small buffer to learn the size, then again to read. Every query
// yields one row for each XUID, in the order given, so 2 queries for 3 players give 6 rows.
uint32_t OnlineReads::ReadUserStatsRows(uint32_t title_id, uint32_t xuid_count, const uint64_t* xuids,
                                        uint32_t query_count, const XStatsQuery* queries, uint32_t* buffer_size,
                                        void* buffer, XOverlapped* overlapped) {
  (void)title_id;
  std::optional<RequestPlan> plan = PlanRequest("ReadUserStatsRows");
  if (plan && plan->call_result) return *plan->call_result;
  if (!QueriesValid(query_count, queries) || xuids == nullptr || xuid_count == 0 || xuid_count > 101 ||
      buffer_size == nullptr) {
    return kErrorInvalidParameter;
  }
  std::vector<StatsViewRows> views;
  for (uint32_t i = 0; i < query_count; ++i) {
    const std::vector<StatsEntry> table = Table(queries[i].view_id);
    StatsViewRows v;
    v.view_id = queries[i].view_id;
    v.total_rows = static_cast<uint32_t>(
        std::count_if(table.begin(), table.end(), [](const StatsEntry& r) { return r.rank != 0; }));
    for (uint32_t k = 0; k < xuid_count; ++k) {
      // The table is sorted, so a player listed twice is found at the better rank.
      auto row = std::find_if(table.begin(), table.end(), [&](const StatsEntry& r) { return r.xuid == xuids[k]; });
      // A player missing from the table gets an entry with just the XUID set, which keeps the rows
      // in step with `xuids`.
      StatsEntry unranked;
      unranked.xuid = xuids[k];
      v.rows.push_back(row != table.end() ? Projected(*row, queries[i]) : unranked);
    }
    views.push_back(std::move(v));
  }
  const std::vector<uint8_t> raw = plan ? plan->raw : std::vector<uint8_t>{};
  const uint32_t needed = !raw.empty() ? static_cast<uint32_t>(raw.size()) : StatsResultsSize(views);
  if (buffer == nullptr || *buffer_size < needed) {
    *buffer_size = needed;
    // Returned directly and not through the overlapped, which is why the overlapped is checked
    // after this: a call for the size may pass none.
    return kErrorInsufficientBuffer;
  }
  if (overlapped == nullptr) return kErrorInvalidParameter;
  auto* out = static_cast<uint8_t*>(buffer);
  // Taken by value now, since the caller's variable may change or be gone when the work runs.
  const uint32_t size = *buffer_size;
  return Finish(overlapped, plan, [out, size, views, raw] {
    if (!raw.empty()) {
      std::memcpy(out, raw.data(), std::min<size_t>(raw.size(), size));
    } else if (!WriteStatsResults(views, out, size)) {
      return Failed(HResultFromWin32(kErrorInsufficientBuffer));
    }
    // The count here is the number of views, whereas EnumerateItems reports rows.
    return RequestOutcome{kErrorSuccess, 0, static_cast<uint32_t>(views.size())};
  });
}

// --- title storage ------------------------------------------------------------------------------------

uint32_t OnlineReads::BuildStorageServerPath(uint32_t user, uint32_t facility, const void* facility_data,
                                             uint32_t facility_size, const char* item_name, char* path,
                                             uint32_t* path_length) {
  (void)facility_data;
  (void)facility_size;
  // The path is the prefix, the XUID as 16 upper-case hex digits, a slash and the item name.
  // ItemFile takes this form apart again, so the two must change together.
  std::optional<RequestPlan> plan = PlanRequest("BuildStorageServerPath");
  if (plan && plan->call_result) return *plan->call_result;
  if (path == nullptr || path_length == nullptr || item_name == nullptr || facility != kStorageFacilityPerUser) {
    return kErrorInvalidParameter;
  }
  // Reading one character past the limit is enough to tell that a name is too long, without
  // scanning further.
  const size_t name_length = strnlen(item_name, kMaxStorageItemName + 1);
  const std::string_view name(item_name, name_length);
  if (name_length > kMaxStorageItemName || !IsValidContentName(name)) {
    rex::log::Warning(kXam, "a title-storage item name is refused");
    return kErrorInvalidParameter;
  }
  uint64_t xuid = 0;
  if (!SignedIn(user, &xuid)) return kErrorNoSuchUser;
  const std::string p = fmt::format("{}{:016X}/{}", kServerPathPrefix, xuid, name);
  // The length includes the terminating zero, on success as well as when the buffer is too small.
  // A one-letter name makes 15 + 16 + 1 + 1 = 33 characters and a length of 34.
  if (*path_length < p.size() + 1) {
    *path_length = static_cast<uint32_t>(p.size() + 1);
    return kErrorInsufficientBuffer;
  }
  std::memcpy(path, p.c_str(), p.size() + 1);
  *path_length = static_cast<uint32_t>(p.size() + 1);
  return kErrorSuccess;
}

// Returns the file for a server path, or an empty string when the path does not have the expected
// form; callers turn that into kErrorInvalidParameter.
std::string OnlineReads::ItemFile(const std::string& path) const {
  // The path is the one BuildStorageServerPath made; it is checked again as it comes back.
  const std::string_view prefix(kServerPathPrefix);
  // The 17 are the XUID digits and the slash behind them. A path of exactly that length has no
  // item name, so it is refused too.
  if (path.size() <= prefix.size() + 17 || path.compare(0, prefix.size(), prefix) != 0) return {};
  const std::string_view xuid(path.data() + prefix.size(), 16);
  if (!std::all_of(xuid.begin(), xuid.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }))
    return {};
  if (path[prefix.size() + 16] != '/') return {};
  const std::string_view name(path.data() + prefix.size() + 17, path.size() - prefix.size() - 17);
  if (name.size() > kMaxStorageItemName || !IsValidContentName(name)) return {};
  // Without a user root the server path itself serves as the key in `items`.
  if (user_root_.empty()) return path;
  return fmt::format("{}/title_storage/{}/{}", user_root_, xuid, name);
}

// No value means that the item is missing or could not be read; an existing empty item gives an
// empty vector.
std::optional<std::vector<uint8_t>> OnlineReads::ReadItem(const std::string& file) const {
  if (user_root_.empty()) {
    auto it = items.find(file);
    if (it == items.end()) return std::nullopt;
    return it->second;
  }
  auto bytes = ReadFileBounded(file, kMaxStorageItemSize);
  if (!bytes) {
    if (bytes.error().kind != rex::ErrorKind::kNotFound) {
      rex::log::Warning(kXam, "the title-storage item {} is not read: {}", file, bytes.error().message);
    }
    return std::nullopt;
  }
  return std::move(*bytes);
}

bool OnlineReads::WriteItem(const std::string& file, std::span<const uint8_t> bytes) {
  if (user_root_.empty()) {
    items[file].assign(bytes.begin(), bytes.end());
    return true;
  }
  // The part before the last slash is the folder of one XUID, which may not exist before the first
  // upload.
  const size_t slash = file.rfind('/');
  if (slash == std::string::npos || !MakePrivateFolders(file.substr(0, slash))) {
    rex::log::Error(kXam, "no folder for the title-storage item {}", file);
    return false;
  }
  if (auto w = WriteFileAtomically(file, bytes); !w) {
    rex::log::Error(kXam, "the title-storage item {} is not written: {}", file, w.error().message);
    return false;
  }
  return true;
}

uint32_t OnlineReads::StartStorageDownload(uint32_t user, const char* path, uint32_t buffer_size, uint8_t* buffer,
                                           uint32_t results_size, XStorageDownloadResults* results,
                                           XOverlapped* overlapped) {
  std::optional<RequestPlan> plan = PlanRequest("StartStorageDownload");
  if (plan && plan->call_result) return *plan->call_result;
  if (path == nullptr || buffer == nullptr || overlapped == nullptr ||
      (results != nullptr && results_size < sizeof(XStorageDownloadResults))) {
    return kErrorInvalidParameter;
  }
  // Kept for the results, which name this user as the item's owner.
  uint64_t xuid = 0;
  if (!SignedIn(user, &xuid)) return kErrorNoSuchUser;
  const std::string file = ItemFile(std::string(path, strnlen(path, 1024)));
  if (file.empty()) return kErrorInvalidParameter;
  // The item is read now and copied at completion, so an upload that completes in between does not
  // change what this download delivers.
  std::optional<std::vector<uint8_t>> item = ReadItem(file);
  rex::log::Info(kXam, "title-storage download of {}: {}", path, item ? fmt::format("{} bytes", item->size()) : "none");
  return Finish(overlapped, plan, [item, buffer, buffer_size, results, xuid] {
    // A missing item fails the completion, not the call, which has already returned by then.
    if (!item) return Failed(static_cast<int32_t>(kErrorStorageItemNotFound));
    // An item is delivered whole or not at all; on failure neither the buffer nor the results are
    // touched.
    if (item->size() > buffer_size) return Failed(HResultFromWin32(kErrorInsufficientBuffer));
    if (!item->empty()) std::memcpy(buffer, item->data(), item->size());
    if (results != nullptr) {
      *results = XStorageDownloadResults{};
      results->total_bytes = static_cast<uint32_t>(item->size());
      results->owner = xuid;
    }
    return RequestOutcome{kErrorSuccess, 0, static_cast<uint32_t>(item->size())};
  });
}

uint32_t OnlineReads::StartStorageUpload(uint32_t user, const char* path, uint32_t buffer_size, const uint8_t* buffer,
                                         XOverlapped* overlapped) {
  std::optional<RequestPlan> plan = PlanRequest("StartStorageUpload");
  if (plan && plan->call_result) return *plan->call_result;
  // A null buffer is accepted with size 0, which stores an empty item.
  if (path == nullptr || (buffer == nullptr && buffer_size != 0) || overlapped == nullptr ||
      buffer_size > kMaxStorageItemSize) {
    return kErrorInvalidParameter;
  }
  if (!SignedIn(user, nullptr)) return kErrorNoSuchUser;
  const std::string file = ItemFile(std::string(path, strnlen(path, 1024)));
  if (file.empty()) return kErrorInvalidParameter;
  // Copied at once, so the caller may reuse its buffer while the request is pending.
  std::vector<uint8_t> bytes(buffer, buffer + buffer_size);
  rex::log::Info(kXam, "title-storage upload of {} bytes to {}", buffer_size, path);
  // The write happens at completion. The work holds `this`, so the service must outlive its
  // pending uploads.
  return Finish(overlapped, plan, [this, file, bytes] {
    if (!WriteItem(file, bytes)) return Failed(kEFail);
    return RequestOutcome{kErrorSuccess, 0, static_cast<uint32_t>(bytes.size())};
  });
}

// --- the current service and the calls -------------------------------------------------------------------

namespace {
// Created by the first LocalOnlineReads call and kept from then on.
std::unique_ptr<OnlineReads> g_local;
}  // namespace

OnlineReads& LocalOnlineReads() {
  if (!g_local) {
    std::string root;
    // The user root is looked up once, at creation. If no title app is current at that moment, the
    // service stays without folders and keeps uploaded items in memory.
    if (rex::app::TitleApp* app = rex::app::CurrentTitleApp()) root = app->settings().UserRoot();
    if (root.empty()) rex::log::Warning(kXam, "no user folder: no leaderboards and no title storage");
    g_local = std::make_unique<OnlineReads>(root);
  }
  return *g_local;
}

// Asks without creating the service: before its first use no handle can be its own.
bool LocalOnlineReadsOwn(uint32_t handle) { return g_local && g_local->OwnsHandle(handle); }

// The free functions below pass their arguments on unchanged to CurrentOnlineReads(), which is
// asked anew at each call.
uint32_t OpenStatsEnumeratorA(uint32_t title_id, uint32_t start_rank, uint32_t row_count, uint32_t query_count,
                              const XStatsQuery* queries, uint32_t* buffer_size, uint32_t* handle) {
  return CurrentOnlineReads().OpenStatsEnumeratorA(title_id, start_rank, row_count, query_count, queries, buffer_size,
                                                   handle);
}
uint32_t OpenStatsEnumeratorB(uint32_t title_id, uint64_t xuid, uint32_t row_count, uint32_t query_count,
                              const XStatsQuery* queries, uint32_t* buffer_size, uint32_t* handle) {
  return CurrentOnlineReads().OpenStatsEnumeratorB(title_id, xuid, row_count, query_count, queries, buffer_size, handle);
}
uint32_t InvokeOnlineServiceB(uint32_t user, uint32_t start, uint32_t count, uint32_t* buffer_size, uint32_t* handle) {
  return CurrentOnlineReads().InvokeOnlineServiceB(user, start, count, buffer_size, handle);
}
uint32_t ReadUserStatsRows(uint32_t title_id, uint32_t xuid_count, const uint64_t* xuids, uint32_t query_count,
                           const XStatsQuery* queries, uint32_t* buffer_size, void* buffer, XOverlapped* overlapped) {
  return CurrentOnlineReads().ReadUserStatsRows(title_id, xuid_count, xuids, query_count, queries, buffer_size, buffer,
                                                overlapped);
}
uint32_t BuildStorageServerPath(uint32_t user, uint32_t facility, const void* facility_data, uint32_t facility_size,
                                const char* item_name, char* path, uint32_t* path_length) {
  return CurrentOnlineReads().BuildStorageServerPath(user, facility, facility_data, facility_size, item_name, path,
                                                     path_length);
}
// `path` is used during the call, while `buffer` and `results` are written at completion and must
// stay valid until then.
uint32_t StartStorageDownload(uint32_t user, const char* path, uint32_t buffer_size, uint8_t* buffer,
                              uint32_t results_size, XStorageDownloadResults* results, XOverlapped* overlapped) {
  return CurrentOnlineReads().StartStorageDownload(user, path, buffer_size, buffer, results_size, results,
                                                   overlapped);
}
uint32_t StartStorageUpload(uint32_t user, const char* path, uint32_t buffer_size, const uint8_t* buffer,
                            XOverlapped* overlapped) {
  return CurrentOnlineReads().StartStorageUpload(user, path, buffer_size, buffer, overlapped);
}

}  // namespace platform::xam
