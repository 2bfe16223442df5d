// The local leaderboard table file: any bytes are refused or give rows that encode back to a
// file that reads as the same rows. With an odd first byte the rest is taken as the payload of
// a sound record, so the rows' parser sees more than what passes the record's CRC.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/xam/online_reads.h"
#include "platform/xam/profile_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact copy, so that any read past the input is caught.
  std::vector<uint8_t> file(data, data + size);
  if (size > 0 && (data[0] & 1) != 0) {
    file = platform::xam::EncodeProfileRecord(platform::xam::kStatsTableKind, std::span(data + 1, size - 1));
  }
  auto rows = platform::xam::ParseStatsTable(file);
  if (!rows) return 0;
  auto again = platform::xam::ParseStatsTable(platform::xam::EncodeStatsTable(*rows));
  if (!again || again->size() != rows->size()) std::abort();
  for (size_t i = 0; i < rows->size(); ++i) {
    const auto& a = (*rows)[i];
    const auto& b = (*again)[i];
    if (a.xuid != b.xuid || a.rank != b.rank || a.rating != b.rating || a.gamertag != b.gamertag ||
        a.columns != b.columns) {
      std::abort();
    }
  }
  return 0;
}
