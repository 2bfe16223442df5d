// The local leaderboard table file and the online reads over it: any bytes are refused or give
// rows that encode back to a file that reads as the same rows. With an odd first byte the rest
// is taken as the payload of a sound record, so the rows' parser sees more than what passes the
// record's CRC.
//
// The same file is then the table of view 7 in a user folder, and the bytes (all of them) an
// item of the player's title storage and the player's friends list (one friend per row, then
// the input cut into the service's records of 196 bytes), and the title's reads run over them as it makes them: the statistics of the
// first rows' players and one without a row, the board from rank 1, the board around a player
// of the table (the input's last byte picks the player and the rows asked for), the friends
// list from a start the last byte picks, and the item's download. Every results block keeps its
// offsets inside the buffer, a player without a row reads unranked, the board around a ranked
// player holds that player, the friends read hands back the records from its start, and the
// download hands back the item's bytes. Each input has reads of its own (nothing an input asked
// for is kept for the next), over one user folder in memory where the machine has it
// (/dev/shm), which goes when the run ends.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "platform/xam/online_reads.h"
#include "platform/xam/profile_file.h"
#include "platform/xam/xam.h"
#include "platform/xam/xam_constants.h"
#include "rex/base/log.h"
#include "testing/xam/content_fixture.h"
#include "testing/xam/installed_online_reads.h"
#include "testing/xam/fake_services.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::xam;

constexpr uint64_t kPlayer = 0x0009000000000A01ull;
constexpr uint32_t kView = 7;
constexpr uint64_t kNobody = 0x0009FFFFFFFFFFFFull;

struct Reads {
  Reads() {
    std::string pattern = (test::xam::MemoryScratchBase() / "zqr_stats_table_fuzz.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    services.SignIn(0, kPlayer, "Alpha");
  }
  ~Reads() {
    Drop();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // Fresh reads for an input: the enumerations an earlier input opened (kept by the service
  // until later ones push them out) go with the old ones, so that what an input allocates it
  // frees, and the fuzzer's leak check after every input has nothing to look for.
  OnlineReads& Fresh() {
    Drop();
    reads = std::make_unique<OnlineReads>(root);
    test::xam::InstallOnlineReads(reads.get());
    return *reads;
  }
  void Drop() {
    test::xam::InstallOnlineReads(nullptr);
    reads.reset();
  }
  test::xam::FakeServices services;
  std::string root;
  std::unique_ptr<OnlineReads> reads;
};

Reads& TheReads() {
  static Reads reads;
  return reads;
}

void Write(const fs::path& path, std::span<const uint8_t> bytes) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Pumps the request to its end; its status.
uint32_t Await(Reads& r, XOverlapped& ov) {
  for (int i = 0; i < 8 && ov.status == kErrorIoPending; ++i) r.services.Pump();
  if (ov.status == kErrorIoPending) __builtin_trap();
  return ov.status;
}

// The results block's views, rows and columns lie inside the buffer.
void CheckResults(const std::vector<uint8_t>& buffer, uint32_t views_expected) {
  XStatsResults head;
  std::memcpy(&head, buffer.data(), sizeof head);
  if (head.view_count != views_expected) __builtin_trap();
  for (uint32_t v = 0; v < head.view_count; ++v) {
    const uint64_t at = uint64_t{head.views} + v * sizeof(XStatsView);
    if (at + sizeof(XStatsView) > buffer.size()) __builtin_trap();
    XStatsView view;
    std::memcpy(&view, buffer.data() + at, sizeof view);
    for (uint32_t k = 0; k < view.row_count; ++k) {
      const uint64_t row_at = uint64_t{view.rows} + k * sizeof(XStatsRow);
      if (row_at + sizeof(XStatsRow) > buffer.size()) __builtin_trap();
      XStatsRow row;
      std::memcpy(&row, buffer.data() + row_at, sizeof row);
      if (row.column_count != 0 && uint64_t{row.columns} + row.column_count * sizeof(XStatsColumn) > buffer.size()) {
        __builtin_trap();
      }
    }
  }
}

// The board around `player`, `row_count` rows: the block keeps its offsets inside the buffer, and
// a ranked player's row is among those handed back.
void AroundPlayer(Reads& r, const std::vector<StatsEntry>& rows, const XStatsQuery& query, uint64_t player,
                  uint32_t row_count) {
  uint32_t size = 0;
  uint32_t handle = 0;
  if (OpenStatsEnumeratorB(0, player, row_count, 1, &query, &size, &handle) != 0) __builtin_trap();
  std::vector<uint8_t> buffer(size, 0);
  XOverlapped ov;
  if (EnumerateItems(handle, buffer.data(), size, nullptr, &ov) != kErrorIoPending) __builtin_trap();
  const uint32_t status = Await(r, ov);
  CloseObjectHandle(handle);
  if (status != 0) return;  // no ranked row at all
  CheckResults(buffer, 1);
  bool ranked = false;
  for (const StatsEntry& e : rows) ranked = ranked || (e.xuid == player && e.rank != 0);
  if (!ranked) return;
  XStatsView view;
  std::memcpy(&view, buffer.data() + reinterpret_cast<XStatsResults*>(buffer.data())->views, sizeof view);
  if (view.row_count == 0 || view.row_count > row_count) __builtin_trap();
  bool found = false;
  for (uint32_t k = 0; k < view.row_count && !found; ++k) {
    XStatsRow row;
    std::memcpy(&row, buffer.data() + view.rows + k * sizeof(XStatsRow), sizeof row);
    found = row.xuid == player;
  }
  if (!found) __builtin_trap();
}

// The friends list from `start`, `count` records asked: the records from the start, as many as
// there are up to the count, byte for byte.
void FriendsList(Reads& r, const std::vector<XFriendRecord>& friends, uint32_t start, uint32_t count) {
  r.reads->friends[0] = friends;
  uint32_t size = 0;
  uint32_t handle = 0;
  if (InvokeOnlineServiceB(0, start, count, &size, &handle) != 0) __builtin_trap();
  if (size != count * sizeof(XFriendRecord)) __builtin_trap();
  std::vector<uint8_t> buffer(size, 0);
  XOverlapped ov;
  if (EnumerateItems(handle, buffer.data(), size, nullptr, &ov) != kErrorIoPending) __builtin_trap();
  const uint32_t status = Await(r, ov);
  CloseObjectHandle(handle);
  const size_t expected = start < friends.size() ? std::min<size_t>(friends.size() - start, count) : 0;
  if ((status == 0) != (expected != 0)) __builtin_trap();
  if (expected == 0) return;
  if (ov.result != expected) __builtin_trap();
  if (std::memcmp(buffer.data(), friends.data() + start, expected * sizeof(XFriendRecord)) != 0) __builtin_trap();
}

void RunReads(Reads& r, const std::vector<StatsEntry>& rows, std::span<const uint8_t> item) {
  XStatsQuery query;
  query.view_id = kView;
  for (const StatsEntry& e : rows) {
    for (const auto& [id, value] : e.columns) {
      if (query.column_count < kMaxStatsColumns) query.column_ids[query.column_count++] = id;
    }
  }
  // The statistics of the first players and of one without a row.
  std::vector<uint64_t> xuids;
  for (size_t i = 0; i < rows.size() && xuids.size() < 3; ++i) xuids.push_back(rows[i].xuid);
  xuids.push_back(kNobody);
  uint32_t size = 0;
  if (ReadUserStatsRows(0, static_cast<uint32_t>(xuids.size()), xuids.data(), 1, &query, &size, nullptr, nullptr) !=
      kErrorInsufficientBuffer) {
    __builtin_trap();
  }
  std::vector<uint8_t> buffer(size);
  XOverlapped ov;
  if (ReadUserStatsRows(0, static_cast<uint32_t>(xuids.size()), xuids.data(), 1, &query, &size, buffer.data(), &ov) !=
      kErrorIoPending) {
    __builtin_trap();
  }
  if (Await(r, ov) != 0) __builtin_trap();
  CheckResults(buffer, 1);
  XStatsView view;
  std::memcpy(&view, buffer.data() + reinterpret_cast<XStatsResults*>(buffer.data())->views, sizeof view);
  if (view.row_count != xuids.size()) __builtin_trap();
  XStatsRow last;
  std::memcpy(&last, buffer.data() + view.rows + (view.row_count - 1) * sizeof(XStatsRow), sizeof last);
  bool listed = false;
  for (const StatsEntry& e : rows) listed = listed || e.xuid == kNobody;
  if (last.xuid != kNobody || (!listed && last.rank != 0)) __builtin_trap();

  // The board from rank 1.
  uint32_t handle = 0;
  if (OpenStatsEnumeratorA(0, 1, 10, 1, &query, &size, &handle) != 0) __builtin_trap();
  buffer.assign(size, 0);
  XOverlapped next;
  if (EnumerateItems(handle, buffer.data(), size, nullptr, &next) != kErrorIoPending) __builtin_trap();
  if (Await(r, next) == 0) CheckResults(buffer, 1);
  CloseObjectHandle(handle);

  // The board around a player of the table (or one without a row), and the friends list.
  const uint8_t knob = item.empty() ? 0 : item.back();
  const uint64_t player = rows.empty() ? kNobody : rows[knob % rows.size()].xuid;
  AroundPlayer(r, rows, query, player, 1u + knob % 100u);
  // The friends: one per row of the table (its player, gamertag and rank as the state), then
  // the records the whole input holds.
  std::vector<XFriendRecord> friends;
  for (const StatsEntry& e : rows) {
    if (friends.size() == 100) break;
    XFriendRecord f;
    f.xuid = e.xuid;
    std::memcpy(f.gamertag, e.gamertag.data(), std::min<size_t>(e.gamertag.size(), sizeof f.gamertag));
    f.state = e.rank;
    friends.push_back(f);
  }
  for (size_t at = 0; at + sizeof(XFriendRecord) <= item.size() && friends.size() < 100; at += sizeof(XFriendRecord)) {
    friends.emplace_back();
    std::memcpy(&friends.back(), item.data() + at, sizeof(XFriendRecord));
  }
  FriendsList(r, friends, knob % 4u, 1u + (knob >> 2) % 100u);

  // The item, downloaded into a buffer of its size.
  char path[256];
  uint32_t path_length = sizeof path;
  if (BuildStorageServerPath(0, kStorageFacilityPerUser, nullptr, 0, "item", path, &path_length) != 0) __builtin_trap();
  std::vector<uint8_t> download(item.size() + 1, 0xA5);
  XStorageDownloadResults results;
  XOverlapped got;
  if (StartStorageDownload(0, path, static_cast<uint32_t>(download.size()), download.data(), sizeof results, &results,
                           &got) != kErrorIoPending) {
    __builtin_trap();
  }
  const bool stored = item.size() <= kMaxStorageItemSize;
  if ((Await(r, got) == 0) != stored) __builtin_trap();
  if (stored && (results.total_bytes != item.size() || !std::equal(item.begin(), item.end(), download.begin()))) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    rex::log::SetConsoleEnabled(false);
    rex::log::SetThreshold(rex::log::Level::kOff);
    return true;
  }();
  (void)quiet;
  // An exact copy, so that any read past the input is caught.
  std::vector<uint8_t> file(data, data + size);
  if (size > 0 && (data[0] & 1) != 0) {
    file = EncodeProfileRecord(kStatsTableKind, std::span(data + 1, size - 1));
  }
  auto rows = ParseStatsTable(file);
  if (rows) {
    auto again = ParseStatsTable(EncodeStatsTable(*rows));
    if (!again || again->size() != rows->size()) std::abort();
    for (size_t i = 0; i < rows->size(); ++i) {
      const auto& a = (*rows)[i];
      const auto& b = (*again)[i];
      if (a.xuid != b.xuid || a.rank != b.rank || a.rating != b.rating || a.gamertag != b.gamertag ||
          a.columns != b.columns) {
        std::abort();
      }
    }
  }
  Reads& r = TheReads();
  r.Fresh();
  Write(fs::path(r.root) / "stats" / std::to_string(kView), file);
  Write(fs::path(r.root) / "title_storage" / fmt::format("{:016X}", kPlayer) / "item", std::span(data, size));
  RunReads(r, rows ? *rows : std::vector<StatsEntry>{}, std::span(data, size));
  return 0;
}
