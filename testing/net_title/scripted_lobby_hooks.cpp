/*
 * Answers the lobby's hooks from a script and logs the calls as text for a test to check. A hook
 * first passes its name, and in some cases its arguments, to Record, which drops frequent polls
 * unless `record_polls` is set. Hooks with a scriptable result then ask Answer, which uses up
 * queued values first, then a fixed value, then the hook's own fallback. A few hooks also run the
 * DefaultLobbyHooks version, for its effect or as the fallback. Tests set the script before the
 * session runs and read the log through CallsOf and Count.
 */
#include "testing/net_title/scripted_lobby_hooks.h"

#include <fmt/format.h>

namespace test::net_title {

using title::net::MatchSessionCore;

// Appends to what is already queued under the name. After Queue("WantsLeaveLobby", {0, 0, 1}) the
// hook gives 0, 0 and 1 on three calls, then returns to the fixed value or its fallback.
void ScriptedLobbyHooks::Queue(std::string_view name, std::vector<int64_t> values) {
  auto& q = queued_[std::string(name)];
  q.insert(q.end(), values.begin(), values.end());
}

// Replaces an earlier fixed value. It does not run out, but queued values for the same name are
// used before it.
void ScriptedLobbyHooks::Set(std::string_view name, int64_t fixed) { fixed_[std::string(name)] = fixed; }

// Drops the scripted answers only; the recorded calls and `record_polls` stay as they are.
void ScriptedLobbyHooks::Clear() {
  queued_.clear();
  fixed_.clear();
}

// Returns the matching calls in the order they were made, whatever the order of `names`.
std::vector<std::string> ScriptedLobbyHooks::CallsOf(std::initializer_list<std::string_view> names) const {
  std::vector<std::string> out;
  for (const auto& call : calls_) {
    for (std::string_view n : names) {
      // A name matches a whole call or the part before a space, so "NotifyLobby" does not pick up
      // "NotifyLobbyOpen". Leading arguments may be included: "MarkPlayerTalking 0x9001" matches
      // "MarkPlayerTalking 0x9001 30". The size test keeps the index of the space inside the call.
      if (call == n || (call.size() > n.size() && call.compare(0, n.size(), n) == 0 && call[n.size()] == ' ')) {
        out.push_back(call);
        // Stops at the first match so that a call fitting two of the names is listed once.
        break;
      }
    }
  }
  return out;
}

// Polls count only if `record_polls` was set when they were made.
size_t ScriptedLobbyHooks::Count(std::string_view name) const { return CallsOf({name}).size(); }

// Tells whether Answer would use a scripted value, without consuming one. A queue that has run
// empty stays in the map but does not count.
bool ScriptedLobbyHooks::Scripted(std::string_view name) const {
  auto q = queued_.find(name);
  return (q != queued_.end() && !q->second.empty()) || fixed_.find(name) != fixed_.end();
}

int64_t ScriptedLobbyHooks::Answer(std::string_view name, int64_t fallback) {
  if (auto q = queued_.find(name); q != queued_.end() && !q->second.empty()) {
    const int64_t v = q->second.front();
    q->second.pop_front();
    return v;
  }
  if (auto f = fixed_.find(name); f != fixed_.end()) return f->second;
  return fallback;
}

// `poll` marks hooks whose calls would crowd the log; their answers are still consumed from the
// script when the text is dropped.
void ScriptedLobbyHooks::Record(std::string text, bool poll) {
  if (!poll || record_polls) calls_.push_back(std::move(text));
}

void ScriptedLobbyHooks::NotifyUserLost(MatchSessionCore&) { Record("NotifyUserLost"); }
uint8_t ScriptedLobbyHooks::MayEndSession(MatchSessionCore&) {
  Record("MayEndSession", true);
  // Permits by default, so an unscripted session is not held back here. The cast keeps the low 8
  // bits: a scripted 256 would read as 0.
  return static_cast<uint8_t>(Answer("MayEndSession", 1));
}
void ScriptedLobbyHooks::NotifySessionIdle(MatchSessionCore&) { Record("NotifySessionIdle"); }
void ScriptedLobbyHooks::NotifyMatchOutcome(MatchSessionCore&, uint32_t outcome) {
  Record(fmt::format("NotifyMatchOutcome {}", outcome));
}
uint8_t ScriptedLobbyHooks::MayStartMatch(MatchSessionCore&) {
  Record("MayStartMatch", true);
  return static_cast<uint8_t>(Answer("MayStartMatch", 1));
}
void ScriptedLobbyHooks::NotifyWaitStarted(MatchSessionCore&) { Record("NotifyWaitStarted"); }
// Logged as a poll, unlike most other notifications, so a test must set `record_polls` to see it.
void ScriptedLobbyHooks::NotifyLobbyChanged(MatchSessionCore&) { Record("NotifyLobbyChanged", true); }
void ScriptedLobbyHooks::NotifySearchListOpen(MatchSessionCore&) { Record("NotifySearchListOpen"); }
void ScriptedLobbyHooks::NotifySelectionChanged(MatchSessionCore&) { Record("NotifySelectionChanged"); }
void ScriptedLobbyHooks::NotifyLobbyOpen(MatchSessionCore&) { Record("NotifyLobbyOpen"); }
void ScriptedLobbyHooks::NotifyLobbyClosed(MatchSessionCore&) { Record("NotifyLobbyClosed"); }
void ScriptedLobbyHooks::NotifyLocalSlot(MatchSessionCore&) { Record("NotifyLocalSlot"); }
void ScriptedLobbyHooks::NotifyReturnedToLobby(MatchSessionCore&) { Record("NotifyReturnedToLobby"); }
void ScriptedLobbyHooks::MarkPlayerTalking(MatchSessionCore&, uint64_t xuid, uint32_t frames) {
  // The id is written in hex with its prefix and the frames in decimal, as in "MarkPlayerTalking
  // 0x9001 30".
  Record(fmt::format("MarkPlayerTalking {:#x} {}", xuid, frames));
}
void ScriptedLobbyHooks::CommitLobby(MatchSessionCore&) { Record("CommitLobby"); }
void ScriptedLobbyHooks::NotifyJoinedLobby(MatchSessionCore&) { Record("NotifyJoinedLobby"); }
void ScriptedLobbyHooks::NotifyListSearchIssued(MatchSessionCore&) { Record("NotifyListSearchIssued"); }
int32_t ScriptedLobbyHooks::PickSearchResult(MatchSessionCore&) {
  Record("PickSearchResult", true);
  return static_cast<int32_t>(Answer("PickSearchResult", -1));
}
uint8_t ScriptedLobbyHooks::WantsSearchRefresh(MatchSessionCore&) {
  Record("WantsSearchRefresh", true);
  return static_cast<uint8_t>(Answer("WantsSearchRefresh", 0));
}
uint8_t ScriptedLobbyHooks::WantsSearchCancel(MatchSessionCore&) {
  Record("WantsSearchCancel", true);
  return static_cast<uint8_t>(Answer("WantsSearchCancel", 0));
}
void ScriptedLobbyHooks::NotifyHostLobbyOpen(MatchSessionCore&) { Record("NotifyHostLobbyOpen"); }
uint32_t ScriptedLobbyHooks::GetLobbyCountdown(MatchSessionCore& c) {
  Record("GetLobbyCountdown", true);
  // The default is worked out before Answer runs, so the base version is called even when a
  // scripted value replaces its result.
  return static_cast<uint32_t>(Answer("GetLobbyCountdown", DefaultLobbyHooks::GetLobbyCountdown(c)));
}
int32_t ScriptedLobbyHooks::PollLobbyStart(MatchSessionCore&, uint32_t live_players) {
  // The player count becomes part of the text, as in "PollLobbyStart 3"; Count("PollLobbyStart")
  // still finds it whatever the number.
  Record(fmt::format("PollLobbyStart {}", live_players), true);
  return static_cast<int32_t>(Answer("PollLobbyStart", 0));
}
uint8_t ScriptedLobbyHooks::WantsLeaveLobby(MatchSessionCore&) {
  Record("WantsLeaveLobby", true);
  return static_cast<uint8_t>(Answer("WantsLeaveLobby", 0));
}
uint32_t ScriptedLobbyHooks::GetStartCountdown(MatchSessionCore& c) {
  Record("GetStartCountdown", true);
  return static_cast<uint32_t>(Answer("GetStartCountdown", DefaultLobbyHooks::GetStartCountdown(c)));
}
uint8_t ScriptedLobbyHooks::MaySendLocalInfo(MatchSessionCore&) {
  Record("MaySendLocalInfo", true);
  return static_cast<uint8_t>(Answer("MaySendLocalInfo", 1));
}
uint8_t ScriptedLobbyHooks::WantsAbortStart(MatchSessionCore&) {
  Record("WantsAbortStart", true);
  return static_cast<uint8_t>(Answer("WantsAbortStart", 0));
}
void ScriptedLobbyHooks::FillStartSettings(MatchSessionCore& c, title::net::SessionSettings* settings) {
  Record("FillStartSettings");
  // The base fills the settings first so that the scripted seed below has the last word.
  DefaultLobbyHooks::FillStartSettings(c, settings);
  // "FillStartSettings.seed" is a script key, not a recorded call. Without it the seed left by the
  // base stands; with null settings the queued seed is not used up.
  if (settings != nullptr && Scripted("FillStartSettings.seed")) {
    settings->seed = static_cast<uint32_t>(Answer("FillStartSettings.seed", 0));
  }
}
void ScriptedLobbyHooks::NotifyContinueRequested(MatchSessionCore&) { Record("NotifyContinueRequested"); }
void ScriptedLobbyHooks::PerFrameHook1(MatchSessionCore&) { Record("PerFrameHook1", true); }
void ScriptedLobbyHooks::PerFrameHook2(MatchSessionCore&) { Record("PerFrameHook2", true); }
void ScriptedLobbyHooks::StoreHostLatency(MatchSessionCore& c, uint64_t xuid, const uint16_t* values) {
  // Null `values` are logged as "0 0"; otherwise two entries must be readable. The base still
  // receives the original pointer.
  Record(fmt::format("StoreHostLatency {:#x} {} {}", xuid, values ? values[0] : 0, values ? values[1] : 0));
  DefaultLobbyHooks::StoreHostLatency(c, xuid, values);
}
uint8_t ScriptedLobbyHooks::LookupHostLatency(MatchSessionCore& c, uint64_t xuid, uint16_t* values) {
  Record(fmt::format("LookupHostLatency {:#x}", xuid), true);
  // The result comes from the base, so Queue and Set have no effect on this hook.
  return DefaultLobbyHooks::LookupHostLatency(c, xuid, values);
}
uint32_t ScriptedLobbyHooks::RankSearchResult(MatchSessionCore&, const uint32_t* rank_word) {
  Record("RankSearchResult", true);
  // Unscripted, the rank is the word the caller passed in, or 0 when the pointer is null.
  return static_cast<uint32_t>(Answer("RankSearchResult", rank_word != nullptr ? *rank_word : 0));
}

}  // namespace test::net_title
