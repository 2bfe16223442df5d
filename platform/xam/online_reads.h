// The online layer's reads and title storage as the title calls them: leaderboard enumerations
// by rank and around a player, the statistics of a list of players, the friends enumeration,
// and the per-user title storage (a server path for an item, its download and upload). Each
// call is named as the title's code names it; its comment says which export of the console it
// stands for.
//
// Platform records are native structs. In the statistics results the platform's pointers are
// replaced by offsets from the start of the results buffer, so the records keep their sizes
// (views 16, rows 48, columns 24 bytes) and the reader checks every offset against the buffer.
//
// The local stand-in keeps, under the user root,
//
//   <user root>/stats/<view id>                        a leaderboard table (EncodeStatsTable)
//   <user root>/title_storage/<XUID, 16 hex digits>/<item name>
//
// The tables are outside data: a damaged one reads as empty with one warning. Items are
// written atomically (temporary file, fsync, rename); item names are checked as package names
// are (IsValidContentName). Nobody has friends.
//
// Requests complete at the platform pump of the installed system services (xam.h), as the
// other requests do. Used on the title's thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xam/overlapped.h"
#include "rex/base/expected.h"

namespace platform::xam {

// The storage service's result for an item that is not stored.
inline constexpr uint32_t kErrorStorageItemNotFound = 0x8015C004u;
// The end of an enumeration (HRESULT of 18).
inline constexpr uint32_t kErrorNoMoreFiles = 18;
inline constexpr uint32_t kMaxStatsColumns = 64;
inline constexpr uint32_t kMaxStatsQueries = 5;
// The title-storage facility of per-user items.
inline constexpr uint32_t kStorageFacilityPerUser = 3;

struct XStatsQuery {
  uint32_t view_id = 0;
  uint32_t column_count = 0;
  uint16_t column_ids[kMaxStatsColumns] = {};
};
static_assert(sizeof(XStatsQuery) == 136);

// The head of the statistics results.
struct XStatsResults {
  uint32_t view_count = 0;
  uint32_t views = 0;  // offset of the first view from the buffer's start
};
static_assert(sizeof(XStatsResults) == 8);

struct XStatsView {
  uint32_t view_id = 0;
  uint32_t total_rows = 0;
  uint32_t row_count = 0;
  uint32_t rows = 0;  // offset of the first row
};
static_assert(sizeof(XStatsView) == 16);

struct XStatsRow {
  uint64_t xuid = 0;
  uint32_t rank = 0;  // 0: not ranked
  uint32_t reserved = 0;
  int64_t rating = 0;
  char gamertag[16] = {};  // not terminated when all 16 bytes are used
  uint32_t column_count = 0;
  uint32_t columns = 0;  // offset of the first column
};
static_assert(sizeof(XStatsRow) == 48 && offsetof(XStatsRow, rating) == 16 && offsetof(XStatsRow, gamertag) == 24 &&
              offsetof(XStatsRow, column_count) == 40);

struct XStatsColumn {
  uint16_t id = 0;
  uint8_t reserved[14] = {};
  int32_t value = 0;  // the first word of the 8-byte value
  uint32_t value_high = 0;
};
static_assert(sizeof(XStatsColumn) == 24 && offsetof(XStatsColumn, value) == 16);

#pragma pack(push, 4)
struct XFriendRecord {
  uint64_t xuid = 0;
  char gamertag[16] = {};
  uint32_t state = 0;  // bit 31: request pending, bit 30: request sent
  uint8_t reserved[168] = {};
};
// The download's result record.
struct XStorageDownloadResults {
  uint32_t total_bytes = 0;
  uint64_t owner = 0;
  uint64_t created = 0;
};
#pragma pack(pop)
static_assert(sizeof(XFriendRecord) == 196 && offsetof(XFriendRecord, state) == 24);
static_assert(sizeof(XStorageDownloadResults) == 20);

// --- leaderboard tables -------------------------------------------------------------------------

struct StatsEntry {
  uint64_t xuid = 0;
  uint32_t rank = 0;
  int64_t rating = 0;
  std::string gamertag;  // 0-16 bytes
  std::vector<std::pair<uint16_t, int32_t>> columns;
};

// A table file: the profile record of platform/xam/profile_file.h with kind kStatsTableKind
// and the payload (little-endian)
//
//   offset  size  field
//        0     4  row count n (at most kMaxStatsTableRows)
//   n rows:
//        0     8  XUID
//        8     4  rank (0: not ranked)
//       12     8  rating
//       20     1  gamertag length g (0-16)
//       21     g  gamertag
//     21+g     1  column count c (at most 64)
//   c columns: 2 column id, 4 value
inline constexpr uint16_t kStatsTableKind = 0x200;
inline constexpr uint32_t kMaxStatsTableRows = 1000;
rex::Result<std::vector<StatsEntry>> ParseStatsTable(std::span<const uint8_t> file);
std::vector<uint8_t> EncodeStatsTable(const std::vector<StatsEntry>& rows);

// The results block a statistics read hands back for views of `rows` (one list per query,
// with the query's view id and the total rows of its table).
struct StatsViewRows {
  uint32_t view_id = 0;
  uint32_t total_rows = 0;
  std::vector<StatsEntry> rows;
};
uint32_t StatsResultsSize(const std::vector<StatsViewRows>& views);
// Writes the block into `buffer` of `size` bytes; false, with nothing written, when it does not fit.
bool WriteStatsResults(const std::vector<StatsViewRows>& views, uint8_t* buffer, uint32_t size);

// --- the service --------------------------------------------------------------------------------

class OnlineReads {
 public:
  // The local stand-in over `user_root` (no tables and no storage when it is empty). Tests
  // give an empty root and fill the tables, friends and items below.
  explicit OnlineReads(std::string user_root);
  virtual ~OnlineReads();
  OnlineReads(const OnlineReads&) = delete;
  OnlineReads& operator=(const OnlineReads&) = delete;

  // XamUserCreateStatsEnumeratorByRank: 0 with a handle (closed with CloseObjectHandle) and the
  // buffer size one EnumerateItems fills. 87 for no query, more than five, a row count of 0 or
  // above 100, or no size or handle word.
  uint32_t OpenStatsEnumeratorA(uint32_t title_id, uint32_t start_rank, uint32_t row_count, uint32_t query_count,
                                const XStatsQuery* queries, uint32_t* buffer_size, uint32_t* handle);
  // XamUserCreateStatsEnumeratorByXuid: the rows around the player's row (the top rows when
  // the player has none).
  uint32_t OpenStatsEnumeratorB(uint32_t title_id, uint64_t xuid, uint32_t row_count, uint32_t query_count,
                                const XStatsQuery* queries, uint32_t* buffer_size, uint32_t* handle);
  // The friends enumeration (XMsgInProcessCall to the friends service): 0 with a handle and
  // the size of `count` records; 1317 for a user who is not signed in.
  uint32_t InvokeOnlineServiceB(uint32_t user, uint32_t start, uint32_t count, uint32_t* buffer_size,
                                uint32_t* handle);
  // XamEnumerate on a handle of this service: 997, completing at the next pump with the
  // records and their count in the result word, or with 0x80070012 when nothing is left.
  uint32_t EnumerateItems(uint32_t handle, void* buffer, uint32_t buffer_size, uint32_t* count,
                          XOverlapped* overlapped);
  bool OwnsHandle(uint32_t handle) const { return enumerations_.count(handle) != 0; }
  // XUserReadStats: with no buffer or a size below the results' size, that size and 122; with a
  // buffer and a record 997, completing at the next pump. One row per player, rank 0 for a
  // player without a row on the board.
  uint32_t ReadUserStatsRows(uint32_t title_id, uint32_t xuid_count, const uint64_t* xuids, uint32_t query_count,
                             const XStatsQuery* queries, uint32_t* buffer_size, void* buffer, XOverlapped* overlapped);

  // The server path of a title-storage item (XStorageBuildServerPath): 0, or 1317 for a user
  // who is not signed in, 87 for a refused name or facility, 122 when the path does not fit
  // *path_length (which then holds the length needed, its zero included).
  uint32_t BuildStorageServerPath(uint32_t user, uint32_t facility, const void* facility_data,
                                  uint32_t facility_size, const char* item_name, char* path, uint32_t* path_length);
  // XStorageDownloadToMemory: 997, completing at the next pump with the item in the buffer;
  // 0x8015C004 for an item that is not stored, 122 for one larger than the buffer.
  uint32_t StartStorageDownload(uint32_t user, const char* path, uint32_t buffer_size, uint8_t* buffer,
                                uint32_t results_size, XStorageDownloadResults* results, XOverlapped* overlapped);
  // XStorageUploadFromMemory: the bytes are taken at the call and stored at the completion.
  uint32_t StartStorageUpload(uint32_t user, const char* path, uint32_t buffer_size, const uint8_t* buffer,
                              XOverlapped* overlapped);

  // --- data (tests; the local stand-in reads tables and items from its folder) ---
  std::map<uint32_t, std::vector<StatsEntry>> tables;  // by view id, in rank order
  std::map<uint32_t, std::vector<XFriendRecord>> friends;  // by user
  std::map<std::string, std::vector<uint8_t>> items;  // by server path, without a user root

  size_t OpenEnumerations() const { return enumerations_.size(); }

 protected:
  // How a request of `call` goes; the fake of the tests (testing/xam) plans it. Default: none,
  // the request is served from the tables, friends and items above.
  struct RequestPlan {
    std::optional<uint32_t> call_result;     // the call returns this at once
    std::optional<int32_t> completion_error;  // the request completes with this HRESULT
    bool never = false;                       // the request never completes
    std::vector<uint8_t> raw;                 // not empty: these bytes are the results (their size is asked for)
  };
  virtual std::optional<RequestPlan> PlanRequest(std::string_view call) {
    (void)call;
    return std::nullopt;
  }

 private:
  struct Enumeration {
    bool friends_list = false;
    std::vector<StatsViewRows> views;
    std::vector<XFriendRecord> records;
    std::vector<uint8_t> raw;  // planned results
    bool handed_out = false;
  };
  std::vector<StatsEntry> Table(uint32_t view_id) const;
  uint32_t OpenStats(const char* call, uint32_t query_count, const XStatsQuery* queries, uint32_t row_count,
                     uint32_t* buffer_size, uint32_t* handle, const std::function<size_t(const std::vector<StatsEntry>&)>& first);
  uint32_t Finish(XOverlapped* overlapped, const std::optional<RequestPlan>& plan, std::function<RequestOutcome()> work);
  std::string ItemFile(const std::string& path) const;
  std::optional<std::vector<uint8_t>> ReadItem(const std::string& path) const;
  bool WriteItem(const std::string& path, std::span<const uint8_t> bytes);

  std::string user_root_;
  std::map<uint32_t, Enumeration> enumerations_;
};

// The service the calls below use, and whether it owns an enumeration handle: the local
// stand-in. Alone in current_online_reads.cpp, so that a test program can link its own
// (testing/xam/installed_online_reads.h).
OnlineReads& CurrentOnlineReads();
bool IsOnlineEnumeration(uint32_t handle);
// The local stand-in over the running title's `app.user_root`, made at the first call; and
// whether it is made and owns the enumeration handle.
OnlineReads& LocalOnlineReads();
bool LocalOnlineReadsOwn(uint32_t handle);

uint32_t OpenStatsEnumeratorA(uint32_t title_id, uint32_t start_rank, uint32_t row_count, uint32_t query_count,
                              const XStatsQuery* queries, uint32_t* buffer_size, uint32_t* handle);
uint32_t OpenStatsEnumeratorB(uint32_t title_id, uint64_t xuid, uint32_t row_count, uint32_t query_count,
                              const XStatsQuery* queries, uint32_t* buffer_size, uint32_t* handle);
uint32_t InvokeOnlineServiceB(uint32_t user, uint32_t start, uint32_t count, uint32_t* buffer_size, uint32_t* handle);
uint32_t ReadUserStatsRows(uint32_t title_id, uint32_t xuid_count, const uint64_t* xuids, uint32_t query_count,
                           const XStatsQuery* queries, uint32_t* buffer_size, void* buffer, XOverlapped* overlapped);
uint32_t BuildStorageServerPath(uint32_t user, uint32_t facility, const void* facility_data, uint32_t facility_size,
                                const char* item_name, char* path, uint32_t* path_length);
uint32_t StartStorageDownload(uint32_t user, const char* path, uint32_t buffer_size, uint8_t* buffer,
                              uint32_t results_size, XStorageDownloadResults* results, XOverlapped* overlapped);
uint32_t StartStorageUpload(uint32_t user, const char* path, uint32_t buffer_size, const uint8_t* buffer,
                            XOverlapped* overlapped);

}  // namespace platform::xam
