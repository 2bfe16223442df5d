// Lobby hooks for tests and headless runs: every call is recorded ("PollLobbyStart 2"), and
// every answer comes from a script (a queue per name, then a fixed value, then the default:
// the core's own answer where it has one, else "go on" for the permissions, -1 for a pick and
// 0 for the rest). The rank of a found session defaults to its host's rank word.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "title/net/matchmaking/session_core.h"

namespace test::net_title {

class ScriptedLobbyHooks final : public title::net::DefaultLobbyHooks {
 public:
  // The answers of a name: `values` first, in order, then `fixed` for ever.
  void Queue(std::string_view name, std::vector<int64_t> values);
  void Set(std::string_view name, int64_t fixed);
  void Clear();

  const std::vector<std::string>& calls() const { return calls_; }
  // The recorded calls that begin with one of the names (a name alone or with arguments).
  std::vector<std::string> CallsOf(std::initializer_list<std::string_view> names) const;
  size_t Count(std::string_view name) const;
  void ClearCalls() { calls_.clear(); }
  // Calls asked every frame are not recorded unless this is set.
  bool record_polls = false;

  using MatchSessionCore = title::net::MatchSessionCore;
  void NotifyUserLost(MatchSessionCore& c) override;
  uint8_t MayEndSession(MatchSessionCore& c) override;
  void NotifySessionIdle(MatchSessionCore& c) override;
  void NotifyMatchOutcome(MatchSessionCore& c, uint32_t outcome) override;
  uint8_t MayStartMatch(MatchSessionCore& c) override;
  void NotifyWaitStarted(MatchSessionCore& c) override;
  void NotifyLobbyChanged(MatchSessionCore& c) override;
  void NotifySearchListOpen(MatchSessionCore& c) override;
  void NotifySelectionChanged(MatchSessionCore& c) override;
  void NotifyLobbyOpen(MatchSessionCore& c) override;
  void NotifyLobbyClosed(MatchSessionCore& c) override;
  void NotifyLocalSlot(MatchSessionCore& c) override;
  void NotifyReturnedToLobby(MatchSessionCore& c) override;
  void MarkPlayerTalking(MatchSessionCore& c, uint64_t xuid, uint32_t frames) override;
  void CommitLobby(MatchSessionCore& c) override;
  void NotifyJoinedLobby(MatchSessionCore& c) override;
  void NotifyListSearchIssued(MatchSessionCore& c) override;
  int32_t PickSearchResult(MatchSessionCore& c) override;
  uint8_t WantsSearchRefresh(MatchSessionCore& c) override;
  uint8_t WantsSearchCancel(MatchSessionCore& c) override;
  void NotifyHostLobbyOpen(MatchSessionCore& c) override;
  uint32_t GetLobbyCountdown(MatchSessionCore& c) override;
  int32_t PollLobbyStart(MatchSessionCore& c, uint32_t live_players) override;
  uint8_t WantsLeaveLobby(MatchSessionCore& c) override;
  uint32_t GetStartCountdown(MatchSessionCore& c) override;
  uint8_t MaySendLocalInfo(MatchSessionCore& c) override;
  uint8_t WantsAbortStart(MatchSessionCore& c) override;
  void FillStartSettings(MatchSessionCore& c, title::net::SessionSettings* settings) override;
  void NotifyContinueRequested(MatchSessionCore& c) override;
  void PerFrameHook1(MatchSessionCore& c) override;
  void PerFrameHook2(MatchSessionCore& c) override;
  void StoreHostLatency(MatchSessionCore& c, uint64_t xuid, const uint16_t* values) override;
  uint8_t LookupHostLatency(MatchSessionCore& c, uint64_t xuid, uint16_t* values) override;
  uint32_t RankSearchResult(MatchSessionCore& c, const uint32_t* rank_word) override;

 private:
  int64_t Answer(std::string_view name, int64_t fallback);
  bool Scripted(std::string_view name) const;
  void Record(std::string text, bool poll = false);

  std::map<std::string, std::deque<int64_t>, std::less<>> queued_;
  std::map<std::string, int64_t, std::less<>> fixed_;
  std::vector<std::string> calls_;
};

}  // namespace test::net_title
