// The online layer's reads and title storage for tests: leaderboard tables, friend lists and
// storage items held in memory (or under a user root), and the statuses of each request scripted
// in order. Installs itself while it lives (installed_online_reads.h: a test program that uses it
// links testing_xam_online_reads).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/xam/online_reads.h"
#include "testing/xam/installed_online_reads.h"

namespace test::xam {

class FakeOnline final : public platform::xam::OnlineReads {
 public:
  using Script = platform::xam::OnlineReads::RequestPlan;
  // Over `user_root` (the local stand-in's storage folder); empty: no storage but the items.
  explicit FakeOnline(std::string user_root = "") : OnlineReads(std::move(user_root)) {
    InstallOnlineReads(this);
  }
  ~FakeOnline() { InstallOnlineReads(nullptr); }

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

  // The next request of `call` goes as `script`; a call's scripts are taken in order, and a call
  // with none left is served from the tables, friends and items.
  void ScriptNext(std::string_view call, Script script) { scripts_[std::string(call)].push_back(std::move(script)); }

 protected:
  std::optional<Script> PlanRequest(std::string_view call) override {
    auto it = scripts_.find(call);
    if (it == scripts_.end() || it->second.empty()) return std::nullopt;
    Script s = std::move(it->second.front());
    it->second.pop_front();
    return s;
  }

 private:
  std::map<std::string, std::deque<Script>, std::less<>> scripts_;
};

}  // namespace test::xam
