// The lobby's player status (announced and cycled, stamped with the system time), the search
// choice with the host's gamer card, the rating sort key, the side view of the match screen and
// the row marks.
#include <cstdlib>

#include "title/board/board.h"
#include "title/memory/memory.h"
#include "title/frontend/frontend.h"
#include "title/net/lobby/online_lobby.h"

namespace title::net {

namespace {

constexpr uint32_t kYButton = 0x1;

SessionServices& Services(MatchSession& s) { return s.core.services(); }

uint32_t StatusWordOf(const PeerDescription& p) {
  return (static_cast<uint32_t>(p.team) << 24) | (static_cast<uint32_t>(p.teamOptions[0]) << 16) |
         (static_cast<uint32_t>(p.teamOptions[1]) << 8) | p.teamOptions[2];
}

void StoreStatusWord(PeerDescription& p, uint32_t word) {
  p.team = static_cast<uint8_t>(word >> 24);
  p.teamOptions[0] = static_cast<uint8_t>(word >> 16);
  p.teamOptions[1] = static_cast<uint8_t>(word >> 8);
  p.teamOptions[2] = static_cast<uint8_t>(word);
}

// The local player's status as a message to every console (the host relays a joiner's).
bool BuildStatusMessage(MatchSession& s, PlayerStatusMessage& m) {
  const PeerNode* own = s.core.peerList.First();
  if (own == nullptr) return false;
  m.address = own->entry.address;
  m.relayRequest = 1;
  PackCounters(own->entry.counters, own->entry.countersExtra, m.statusBytes);
  m.statusWord = StatusWordOf(own->entry);
  GetSystemTime64(s.core, &m.time);
  return true;
}

void SendStatus(MatchSession& s, PlayerStatusMessage& m) {
  SendSessionMessage(s.core, kTargetConsoles, m, 1, 0, nullptr);
}

// 0 below 2, 1 for 2..9, 2 for 10..19, 3 from 20.
uint32_t RatingClass(uint32_t percent) {
  if (percent < 2) return 0;
  if (percent < 10) return 1;
  if (percent < 20) return 2;
  return 3;
}

uint32_t Distance(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

}  // namespace

uint8_t CycleLocalPlayerStatus(MatchSession& s) {
  if (!IsListMode(s)) return 0;
  if (Services(s).FindSidePressingConfirm() < 0) return 0;
  board::PlayUiSoundSecondChannel();
  PlayerStatusMessage m;
  if (!BuildStatusMessage(s, m)) {
    ReleaseMessage(m);
    return 0;
  }
  // 0 -> 1 -> 2 -> 0, the next value taken as a signed byte.
  const int8_t next = static_cast<int8_t>(static_cast<uint8_t>(m.statusWord >> 24) + 1);
  const uint8_t status = next <= 2 ? static_cast<uint8_t>(next) : 0;
  m.statusWord = (m.statusWord & 0x00FFFFFFu) | (static_cast<uint32_t>(status) << 24);
  SendStatus(s, m);
  // A joining console waits for the host's relay, which the receive path takes when it is newer.
  PeerNode* own = s.core.peerList.First();
  if (s.core.isHost != 0 && own != nullptr) {
    own->entry.countersStamp = m.time;
    StoreStatusWord(own->entry, m.statusWord);
  }
  ReleaseMessage(m);
  return 1;
}

void AnnounceLocalPlayerStatus(MatchSession& s) {
  PlayerStatusMessage m;
  if (BuildStatusMessage(s, m)) {
    SendStatus(s, m);
    PeerNode* own = s.core.peerList.First();
    if (s.core.isHost != 0 && own != nullptr) {
      own->entry.countersStamp = m.time;
      UnpackCounters(m.statusBytes, &own->entry.counters, &own->entry.countersExtra);
      StoreStatusWord(own->entry, m.statusWord);
    }
  }
  ReleaseMessage(m);
}

int32_t PackMatchSettings(MatchSession& s) {
  if (s.lobbySubTask != nullptr) return -1;
  MatchSessionCore& c = s.core;
  SessionServices& sv = Services(s);
  const int32_t before = c.searchCursor;
  const int32_t r = UpdateSearchListCursor(c);
  if (c.searchCursor != before) board::PlayUiSoundSecondChannel();
  if (r >= 0) {
    sv.PlayUiSoundA();
    return r;
  }
  if (sv.FindSidePressingButtons(kYButton, 0) >= 0 && c.matchSettings[kMsLan] == 0 && sv.IsSystemUiTaskIdle() != 0 &&
      !c.searchResults.empty()) {
    // The cursor may have outlived its entry (LAN results expire): no card then.
    if (c.searchCursor >= 0 && static_cast<size_t>(c.searchCursor) < c.searchResults.size()) {
      sv.PlayUiSoundA();
      sv.ShowGamerCardTask(c.searchResults[static_cast<size_t>(c.searchCursor)].hostXuid);
    }
  }
  return r;
}

uint32_t ResetLobbyRandom(MatchSession& s, const uint32_t* rank_word) {
  const uint32_t r = memory::DrawRandomStream(0);
  MatchSessionCore& c = s.core;
  if (c.matchSettings[kMsRanked] == 0) return r;
  // The word's bytes as the host advertised them, most significant first: stats byte 16, its
  // quality percentage, its second rating, 0. A session without the word rates as zeros.
  const uint32_t word = rank_word != nullptr ? *rank_word : 0;
  const uint32_t rating1 = (word >> 16) & 0xFFu;
  const uint32_t rating2 = (word >> 8) & 0xFFu;
  const uint32_t a = RatingClass(ComputeQualityPercent(c.localRecord));
  const uint32_t b = RatingClass(rating1);
  const uint32_t own2 = ComputeQualityPercentAlt(c.localRecord);
  return Distance(a, b) * 65536u + Distance(own2, rating2);
}

uint8_t ComputeQualityPercentAlt(const uint8_t* stats) {
  if (stats == nullptr) return 0;
  PlayerRecordCounters counters;
  uint32_t extra = 0;
  UnpackCounters(stats, &counters, &extra);
  return ComputeQualityPercentAlt(counters);
}

void RefreshLobbySides(MatchSession& s) {
  MatchSessionCore& c = s.core;
  SessionServices& sv = Services(s);
  s.matchCardAvailable = 0;
  s.lobbyListB.count = 0;
  if (!frontend::IsWindowOpen(s.lobbyWindows[kWindowMatch])) return;
  s.lobbyListB.storage = {nullptr, nullptr};
  s.lobbyListB.count = 2;
  bool any = false;
  for (PeerNode* n = c.peerList.First(); n != nullptr; n = c.peerList.Next(n)) {
    const uint32_t p = FindPeerIndex(c, n->entry.peerId);
    if (p == 1) s.lobbyListB.storage[0] = &n->entry;
    if (p == 2) s.lobbyListB.storage[1] = &n->entry;
    if (p != 0) any = true;
  }
  PeerNode* own = c.peerList.First();
  if (!any && own != nullptr) s.lobbyListB.storage[c.isHost != 0 ? 0 : 1] = &own->entry;
  const bool lan = c.matchSettings[kMsLan] != 0;
  s.matchCardAvailable = !lan && c.peerList.count() > 1 ? 1 : 0;
  if (s.lobbySubTask == nullptr && sv.FindSidePressingButtons(kYButton, 0) >= 0 && !lan && sv.IsSystemUiTaskIdle() != 0 &&
      c.peerList.count() > 1) {
    sv.PlayUiSoundA();
    sv.ShowGamerCardTask(c.peerList.At(1)->entry.xuid);
  }
}

uint32_t FindFirstPlayerPeerIndex(MatchSession& s) {
  const PeerNode* own = s.core.peerList.First();
  return own != nullptr ? FindPeerIndex(s.core, own->entry.peerId) : 0;
}

void MarkPlayerRow(MatchSession& s, uint64_t key, uint32_t frames) {
  RowMark* free_mark = nullptr;
  for (RowMark& m : s.rowMarks) {
    if (m.key == key) {
      m.timer = frames;
      return;
    }
    if (m.key == 0 && free_mark == nullptr) free_mark = &m;
  }
  if (free_mark == nullptr) return;  // a full table drops the mark
  free_mark->key = key;
  free_mark->timer = frames;
}

}  // namespace title::net
