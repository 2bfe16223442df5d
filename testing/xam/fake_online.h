// The online layer's reads and title storage for tests: leaderboard tables, friend lists and
// storage items held in memory, and the statuses of each request scripted in order. Installs
// itself while it lives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/xam/online_reads.h"

namespace test::xam {

class FakeOnline final : public platform::xam::OnlineReads {
 public:
  using Script = platform::xam::OnlineReads::Script;
  FakeOnline() : OnlineReads("") { platform::xam::InstallOnlineReads(this); }
  ~FakeOnline() { platform::xam::InstallOnlineReads(nullptr); }

  // A row of the view's table (kept in rank order by the reads).
  void AddRow(uint32_t view, uint64_t xuid, uint32_t rank, int64_t rating, std::string gamertag,
              std::vector<std::pair<uint16_t, int32_t>> columns = {}) {
    tables[view].push_back(platform::xam::StatsEntry{xuid, rank, rating, std::move(gamertag), std::move(columns)});
  }
  void AddFriend(uint32_t user, uint64_t xuid, uint32_t state = 0) {
    platform::xam::XFriendRecord r;
    r.xuid = xuid;
    r.state = state;
    friends[user].push_back(r);
  }
  static Script CallResult(uint32_t code) { return Script{code, std::nullopt, false, {}}; }
  static Script CompletesWith(int32_t hresult) { return Script{std::nullopt, hresult, false, {}}; }
  static Script Never() { return Script{std::nullopt, std::nullopt, true, {}}; }
  static Script Raw(std::vector<uint8_t> bytes) { return Script{std::nullopt, std::nullopt, false, std::move(bytes)}; }
};

}  // namespace test::xam
