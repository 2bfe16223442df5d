// The matchmaking driver: one decision per frame of the step word, from the open lobby through
// the start handshake, match play, the statistics and the end of the Live session, to the
// results lobby. It runs as the update of the lobby states (3 host, 6 client).
#include <algorithm>
#include <cstring>

#include "rex/base/byte_order.h"
#include "title/base/unicode.h"
#include "title/memory/memory.h"
#include "title/net/matchmaking/matchmaking_constants.h"
#include "title/net/net_log.h"

namespace title::net {

namespace {

using platform::xam::kErrorIoPending;

// Runs a session's matchStep as a state machine over MatchSessionCore. Each frame RunMatchmaking
// collects a finished statistics request, lets Sweep count and prune the peer list into a Tallies,
// deals with a leave request, and then calls the handler of the current step. A handler waits by
// leaving matchStep alone, advances by writing it and often re-arming stepTimer, or gives up by
// setting endReason and calling EndLobbyState. The sweep has to come first, because the handlers
// compare its counts with peerTable.count. The result r is passed through, so a handler that only
// waits returns what the earlier work produced.
constexpr const char* kHostLostTrace = "the host has gone";
constexpr const char* kOthersLeftTrace = "the other players have left";

// One frame's counts, rebuilt by each Sweep and stale afterwards. The continuing and remote counts
// cover nodes in and out of the peer table, while the other counts take only nodes that are in it.
struct Tallies {
  uint8_t tablePeers = 0;
  uint8_t acknowledged = 0;
  uint8_t informed = 0;
  uint8_t arbitrated = 0;
  uint8_t closing = 0;
  uint8_t continuing = 0;
  uint8_t remote = 0;
  // The first node not marked kPeerRemove, or null once every node is marked. The statistics steps
  // use it as their work queue.
  PeerNode* firstLive = nullptr;
};

// Decides how a failed start handshake recovers in steps 5 and 8: with a game mode set the
// consoles return to the lobby, without one the lobby state ends with a reason.
bool SessionSettingsGameMode(const MatchSessionCore& c) { return c.sessionSettings.gameMode != 0; }

// Several steps call this when a request completes; clearing the flag makes sure one lookup's
// results are released only once.
void ReleaseServiceLookup(MatchSessionCore& c) {
  if (c.serviceQosPending == 0) return;
  ReleaseQosResults(c, c.serviceQos);
  c.serviceQosPending = 0;
}

// Counts the nodes and drops the ones marked for removal.
int32_t Sweep(MatchSessionCore& c, Tallies& t, int32_t r) {
  // The first node is this console's own, so it is left out of the remote count below.
  PeerNode* first = c.peerList.First();
  PeerNode* n = first;
  while (n != nullptr) {
    PeerDescription& d = n->entry;
    if ((d.peerFlags & kPeerContinue) != 0) ++t.continuing;
    if (n != first && d.linkIndex == 0xFFFFFFFFu) ++t.remote;
    // The position is counted from 1, and 0 means that the peer is not in the table.
    const uint32_t position = FindPeerIndex(c, d.peerId);
    const bool in_table = position != 0;
    if (in_table) {
      ++t.tablePeers;
      if ((d.peerFlags & kPeerTableKnown) != 0) ++t.acknowledged;
      if ((d.peerFlags & kPeerInformed) != 0) ++t.informed;
      if ((d.peerFlags & kPeerArbitrated) != 0) ++t.arbitrated;
      if ((d.peerFlags & kPeerLeftKept) != 0) ++t.closing;
    } else if (c.matchStep >= 5 && c.matchStep <= 17) {
      // From the start handshake to the end of the match, a peer outside the table takes no part.
      // This mark alone does not erase it; it only keeps the node from becoming firstLive.
      d.peerFlags |= kPeerRemove;
    }
    if ((d.peerFlags & kPeerRemove) == 0) {
      if (t.firstLive == nullptr) t.firstLive = n;
      n = c.peerList.Next(n);
      continue;
    }
    // Erasing needs both marks, kPeerRemove and kPeerLeftKept, and waits while a statistics write
    // or the session's end is in progress.
    if ((d.peerFlags & kPeerLeftKept) == 0 || c.statsPending != 0 || c.sessionEnding != 0) {
      n = c.peerList.Next(n);
      continue;
    }
    // A node that still has a connection is only disconnected in this pass. Dropping kPeerLeftKept
    // keeps the next frame from disconnecting it again; the node is erased in a later sweep, once
    // its connection is 0 and the mark is back.
    if (d.connection != 0) {
      r = PeerLinkDisconnect(c, d.connection);
      d.peerFlags &= static_cast<uint8_t>(~kPeerLeftKept);
      n = c.peerList.Next(n);
      continue;
    }
    if (c.matchStep == 10 && c.eventPeerLeft != 0) {
      *memory::HostPointer(c.eventPeerLeft) = static_cast<uint8_t>(position);
      memory::RaiseEvent(kEventPeerLeft, c.eventPeerLeft);
    }
    RemovePeerFromLiveSession(c, d);
    // The walk goes on from the link that the erase returns, since n is no longer in the list.
    // Only tablePeers is taken back below: an erased table peer still shows in t.closing for this
    // frame, so a step that waits on closing waits one frame more.
    ListLinks* next = ErasePeerNode(c.peerList, n);
    // Only a node that was counted leaves the count (the tally is a byte and must not wrap).
    if (in_table && t.tablePeers != 0) --t.tablePeers;
    n = next == c.peerList.sentinel() ? nullptr : static_cast<PeerNode*>(next);
  }
  return r;
}

// After a match the host answers probes again. The listening flag is set only when the call
// returns 0, so it does not claim a listener that failed to start.
void StartAnsweringQos(MatchSessionCore& c) {
  if (c.isHost != 0 && ListenForQosProbes(c, kQosAnswerBitsPerSecond, kQosListenAnswer) == 0) c.qosListening = 1;
}

// Step 3 on the host. The lobby opens at once unless a background search is set and no remote peer
// has come; in that case the host keeps looking for another session to join while it waits.
int32_t HostLobbyOpening(MatchSessionCore& c, const Tallies& t, int32_t r) {
  auto& hooks = c.hooks();
  const bool quick = c.matchSettings[kMsQuickMatch] != 0;
  if (c.matchSettings[kMsBackgroundSearch] == 0 || t.remote != 0) {
    ResetMatchSearch(c);
    c.searchCursor = -1;
    hooks.NotifySelectionChanged(c);
    if (SessionSettingsGameMode(c)) {
      hooks.NotifyLobbyChanged(c);
      hooks.NotifyLobbyOpen(c);
    }
    hooks.NotifyHostLobbyOpen(c);
    c.matchStep = 4;
    c.lobbyCountdown = hooks.GetLobbyCountdown(c);
    return r;
  }
  if (c.services().HasPendingInviteFor(-1)) {
    ResetMatchSearch(c);
    c.searchCursor = -1;
    hooks.NotifyMatchOutcome(c, 0);
    EndLobbyState(c);
    return r;
  }
  const auto running = [&] { return c.qosLookupActive != 0 && c.qosLookupDone == 0; };
  // A cursor of 0 or more means that a search is in use, and -1 means none. The quick match sets
  // it to 0 before it has any result.
  if (c.searchCursor >= 0) {
    if (c.searchPending != 0 || running()) r = PumpLiveSearch(c);
    if (c.searchPending == 0) {
      if (quick) {
        bool chosen = false;
        if (!c.searchResults.empty()) {
          // The quick match chooses only after the QoS lookup has finished; until then just the
          // cancel hook is asked.
          if (running()) goto cancel;
          // With 5 results of which 2 are unreachable, n is 3 and the draw gives an index from 0
          // to 2. The reachable results must therefore stand first in the list.
          const int64_t n = static_cast<int64_t>(c.searchResults.size()) - c.unreachableCount;
          if (n > 0) {
            c.searchCursor = static_cast<int32_t>(memory::DrawRandomStream(0) % static_cast<uint32_t>(n));
            hooks.NotifySelectionChanged(c);
            hooks.NotifyLobbyClosed(c);
            EndLobbyState(c);
            return r;
          }
        }
        if (!chosen) {
          ResetMatchSearch(c);
          c.searchCursor = -1;
          // Nothing to join: the search is dropped and the next one waits 1800 frames, which is 30
          // seconds at 60 Hz.
          c.stepTimer = kBackgroundSearchFrames;
          goto cancel;
        }
      } else {
        if (!c.searchResults.empty()) {
          if (!running()) hooks.NotifyLobbyChanged(c);
          const int32_t i = hooks.PickSearchResult(c);
          if (i >= 0) {
            c.searchCursor = i;
            hooks.NotifySelectionChanged(c);
            hooks.NotifyLobbyClosed(c);
            EndLobbyState(c);
            return r;
          }
        } else {
          hooks.NotifyLobbyChanged(c);
        }
        // A refresh is refused while a lookup is running, and once granted it returns at once, so
        // the cancel hook is not asked in that frame.
        if (hooks.WantsSearchRefresh(c) != 0 && !running()) {
          c.services().PlayUiSoundA();
          ResetMatchSearch(c);
          return SearchLiveSessions(c);
        }
      }
    }
  }
  // Starts the first quick search, and each later one after the pause. Both conditions matter: the
  // cursor shows that no search is in use, the timer that the pause is over.
  if (c.searchCursor < 0 && quick && c.stepTimer == 0) {
    c.searchCursor = 0;
    ResetMatchSearch(c);
    return SearchLiveSessions(c);
  }
cancel:
  if (hooks.WantsSearchCancel(c) != 0) {
    ResetMatchSearch(c);
    c.searchCursor = -1;
    hooks.NotifyMatchOutcome(c, 0);
    EndLobbyState(c);
  }
  return r;
}

// Step 4. The host decides when to start and sends the peer table; a client waits until its own
// node is marked as knowing that table.
int32_t Lobby(MatchSessionCore& c, const Tallies& t, int32_t r) {
  auto& hooks = c.hooks();
  // Reloaded in each frame with fewer than two live players, so the countdown only makes progress
  // while there is someone to play with.
  if (c.livePlayerCount < 2) c.lobbyCountdown = hooks.GetLobbyCountdown(c);
  if (!SessionSettingsGameMode(c)) {
    // Without a game mode, lobbyFull works as a latch. With 2 slots, the second player sets it and
    // the hooks are told once; if the count then falls to 1, the lobby ends with reason 5.
    if (c.lobbyFull != 0 && c.livePlayerCount < c.matchSettings[kMsSlotCount]) {
      c.endReason = 5;
      EndLobbyState(c);
      return r;
    }
    if (c.lobbyFull == 0 && c.livePlayerCount >= c.matchSettings[kMsSlotCount]) {
      hooks.NotifyLobbyChanged(c);
      hooks.NotifyLobbyOpen(c);
      c.lobbyFull = 1;
    }
  }
  PeerNode* own = c.peerList.First();
  if (c.isHost != 0) {
    // The start is polled only while no table peer has acknowledged and nobody asks to continue.
    // Otherwise the host waits for that to clear and ends with reason 3 when stepTimer reaches 0.
    if (t.acknowledged == 0 && t.continuing == 0) {
      // A positive answer starts the match, a negative one leaves the lobby, and 0 keeps waiting.
      const int32_t v = hooks.PollLobbyStart(c, c.livePlayerCount);
      if (v > 0) {
        AssignPeerTable(c);
        if (c.peerList.count() <= 1) return kEFail;
        PeerTableMessage table;
        table.count = static_cast<uint8_t>(c.peerTable.count);
        // The message is filled with two ids at most, whatever the count says.
        for (uint32_t i = 0; i < table.count && i < 2; ++i) table.ids[i] = c.peerTable.ids[i];
        r = SendSessionMessage(c, kTargetConsoles, table, 1, 0, nullptr);
        ReleaseMessage(table);
        // The host marks its own node itself. With two table peers, Exchange needs two
        // acknowledgements, and this is one of them when the host is in the table.
        own->entry.peerFlags |= kPeerTableKnown;
        c.matchStep = 5;
        c.lobbyCountdown = hooks.GetStartCountdown(c);
        c.stepTimer = kStepTimeoutFrames;
        hooks.NotifyLobbyChanged(c);
        if (FindPeerSlotInSession(c) != 0) {
          hooks.NotifyLobbyClosed(c);
          hooks.NotifyLocalSlot(c);
        }
      } else if (v < 0) {
        EndLobbyState(c);
      }
      return r;
    }
    if (c.stepTimer != 0) return r;
    c.endReason = 3;
    EndLobbyState(c);
    return r;
  }
  if (hooks.WantsLeaveLobby(c) != 0) {
    hooks.NotifyLobbyChanged(c);
    hooks.NotifyLobbyClosed(c);
    EndLobbyState(c);
    return r;
  }
  // The client moves on without arming stepTimer, since step 5 reads that timer only on the host.
  if (own != nullptr && (own->entry.peerFlags & kPeerTableKnown) != 0) {
    c.matchStep = 5;
    c.lobbyCountdown = hooks.GetStartCountdown(c);
    hooks.NotifyLobbyChanged(c);
    if (FindPeerSlotInSession(c) != 0) {
      hooks.NotifyLobbyClosed(c);
      hooks.NotifyLocalSlot(c);
    }
  }
  return r;
}

// Step 5. The checks run in a fixed order: a lost table peer, missing acknowledgements, an abort,
// this console's own player information, and last, on the host, whether everyone is informed.
int32_t Exchange(MatchSessionCore& c, const Tallies& t, int32_t r) {
  auto& hooks = c.hooks();
  const uint32_t k = t.tablePeers;
  if (k < c.peerTable.count) {
    if (SessionSettingsGameMode(c)) {
      ReturnToLobby(c);
      return r;
    }
    c.endReason = 5;
    EndLobbyState(c);
    return r;
  }
  // With k at 2 and one acknowledgement the host waits; it gives up only when stepTimer is 0.
  if (c.isHost != 0 && k > t.acknowledged) {
    if (c.stepTimer != 0) return r;
    if (SessionSettingsGameMode(c)) {
      ReturnToLobby(c);
      return r;
    }
    c.endReason = 3;
    EndLobbyState(c);
    return r;
  }
  if (hooks.WantsAbortStart(c) != 0) {
    EndLobbyState(c);
    return r;
  }
  // A console with a slot goes no further until its information is out. The flag is set only on
  // success, so a refused or failed send is tried again in the next frame.
  if (FindPeerSlotInSession(c) != 0 && c.localInfoSent == 0) {
    if (hooks.MaySendLocalInfo(c) != 0) {
      r = SendLocalPlayerInfo(c);
      if (r >= 0) c.localInfoSent = 1;
    }
    return r;
  }
  // A ranked match goes through arbitration in steps 6 and 7, any other skips to step 8. If
  // sending the nonce fails, the step stays at 5 and the send is repeated.
  if (c.isHost != 0 && t.informed == k) {
    if (c.matchSettings[kMsRanked] != 0) {
      SessionNonceMessage nonce;
      nonce.nonce = c.sessionNonce;
      r = SendSessionMessage(c, kTargetConsoles, nonce, 1, 0, nullptr);
      ReleaseMessage(nonce);
      if (r >= 0) {
        c.matchStep = 6;
        c.stepTimer = kStepTimeoutFrames;
      }
    } else {
      c.matchStep = 8;
      c.stepTimer = kStepTimeoutFrames;
    }
  }
  return r;
}

// Step 8. The host builds the start message and its own roster event from the same records, so
// both show the same players in table order. A client only watches the timer here.
int32_t StartRoster(MatchSessionCore& c, const Tallies& t, int32_t r) {
  if (c.stepTimer == 0) {
    if (SessionSettingsGameMode(c)) {
      ReturnToLobby(c);
      return r;
    }
    c.endReason = 3;
    EndLobbyState(c);
    return r;
  }
  if (c.isHost == 0 || t.tablePeers < c.peerTable.count || t.informed != t.tablePeers) return r;
  c.hooks().FillStartSettings(c, &c.sessionSettings);
  MatchStartMessage start;
  PackSessionSettings(c.sessionSettings, start.config);
  start.count = static_cast<uint8_t>(c.peerTable.count);
  const rex::MutableByteView summary(memory::HostPointer(c.eventRoster), kRosterEventBytes);
  // Clears the shared buffer, so that unused places and spare bytes do not keep data from an
  // earlier roster.
  summary.Fill(0, 0, kRosterEventBytes);
  summary.SetU8(0, start.count);
  summary.SetU8(1, 2);
  for (uint32_t i = 0; i < start.count && i < kMaxMatchStartEntries; ++i) {
    uint8_t record[kPlayerSummaryBytes] = {};
    uint64_t xuid = 0;
    char16_t name[16] = {};
    uint8_t is_local = 0;
    if (BuildPeerSummary(c, i, record, &xuid, name, 16, &is_local) == 0) return kEFail;
    // The slot data goes into the record before the record is copied, so the message and the event
    // both carry it.
    std::memcpy(record + 28, c.slotData[i], kSlotDataBytes);
    start.entries[i].peerId = c.peerTable.ids[i];
    std::memcpy(start.entries[i].summary, record, sizeof record);
    // Place 1 starts at 8 + 160 = 168, which puts its name at 176 and its record at 192.
    const size_t at = kRosterListHeader + i * kRosterItemBytes;
    summary.SetBe64(at, xuid);
    char utf8[16] = {};
    base::Utf16ToUtf8String(utf8, name, sizeof utf8);
    // Forces an end inside the 16 bytes, even for a name that fills them.
    utf8[15] = 0;
    summary.Write(at + 8, utf8, sizeof utf8);
    summary.Write(at + 24, record, sizeof record);
    if (is_local != 0) summary.SetU8(1, static_cast<uint8_t>(i));
  }
  r = SendSessionMessage(c, kTargetConsoles, start, 1, 0, nullptr);
  ReleaseMessage(start);
  // The local event is raised only after the message went out. If the send fails, step 8 is
  // repeated and the roster is built afresh until the timer runs out.
  if (r >= 0) {
    memory::RaiseEvent(kEventStartRoster, c.eventRoster);
    c.matchStep = 9;
    c.hooks().NotifyMatchOutcome(c, 1);
  }
  return r;
}

// Step 3 on a client: into the lobby once the session has two live players, else the end.
int32_t JoinedLobby(MatchSessionCore& c, int32_t r) {
  auto& hooks = c.hooks();
  // Decided in a single frame: a client that finds fewer than two live players here does not wait
  // for more.
  if (c.livePlayerCount >= 2) {
    hooks.NotifyJoinedLobby(c);
    c.matchStep = 4;
    c.lobbyCountdown = hooks.GetLobbyCountdown(c);
    if (SessionSettingsGameMode(c)) {
      hooks.NotifyLobbyChanged(c);
      hooks.NotifyLobbyOpen(c);
    }
    return r;
  }
  c.endReason = 1;
  EndLobbyState(c);
  return r;
}

// Step 6: every table peer still there, then the arbitration registration (a host waits for every
// informed client to be ready, within the step's time).
int32_t AwaitArbitration(MatchSessionCore& c, const Tallies& t, int32_t r) {
  if (t.tablePeers < c.peerTable.count) {
    c.endReason = 3;
    EndLobbyState(c);
    return r;
  }
  // A client registers as soon as it is in this step, while the host holds back until the clients
  // are ready.
  if (c.isHost == 0) return RegisterArbitration(c);
  if (c.stepTimer == 0) {
    c.endReason = 3;
    EndLobbyState(c);
    return r;
  }
  // The minus one allows for the host's own node: with 2 informed peers, 1 arbitrated mark is
  // enough.
  if (t.informed != 0 && t.arbitrated == t.informed - 1) r = RegisterArbitration(c);
  return r;
}

// Step 7: the registration's result; a client tells the host it is ready.
int32_t ArbitrationRegistered(MatchSessionCore& c, int32_t r) {
  auto& requests = *c.platform().requests;
  if (c.liveRequest.status == kErrorIoPending) return r;
  ReleaseServiceLookup(c);
  r = requests.GetAsyncExtendedError(&c.liveRequest);
  if (r < 0) {
    c.endReason = 3;
    EndLobbyState(c);
    return r;
  }
  if (c.isHost == 0) {
    // The own node comes first, so At(1) below needs a list of at least two.
    if (c.peerList.count() <= 1) return kEFail;
    ReadyMessage ready;
    ready.address = c.peerList.First()->entry.address;
    PeerLinkSendPacket(c, kTargetConsoles, c.peerList.At(1)->entry.connection, ready, 1, 0);
    ReleaseMessage(ready);
  }
  c.matchStep = 8;
  c.stepTimer = kStepTimeoutFrames;
  return r;
}

// Step 9: the Live session starts once the hooks allow the match.
int32_t StartMatchWhenAllowed(MatchSessionCore& c, int32_t r) {
  auto& hooks = c.hooks();
  if (hooks.MayStartMatch(c) != 0) {
    r = StartLiveSession(c);
    if (r >= 0) {
      for (PeerNode* n = c.peerList.First(); n != nullptr; n = c.peerList.Next(n)) {
        // The score starts as the number of opponents, 1 in a match of two. WatchMatchEnd sets it
        // to 0 for the others when an end is requested.
        n->entry.score = c.peerTable.count - 1u;
        n->entry.tableFlags = 0;
      }
    }
  }
  return r;
}

// Step 10, the match: an end request marks the players who left and, when its time is up, goes to
// the end.
int32_t WatchMatchEnd(MatchSessionCore& c, int32_t r) {
  if (c.endRequested != 0) {
    if (!SessionSettingsGameMode(c)) {
      // Starts behind the first node, so this console's own score and marks stay as they are.
      // Repeating it each frame until the timer ends changes nothing more.
      for (PeerNode* n = c.peerList.Next(c.peerList.First()); n != nullptr; n = c.peerList.Next(n)) {
        n->entry.peerFlags |= kPeerLeftKept;
        n->entry.score = 0;
      }
      if (c.endReason == 0) c.endReason = 4;
    }
    if (c.stepTimer == 0) {
      c.matchStep = 13;
      c.stepTimer = kEndRequestFrames;
    }
  }
  return r;
}

// Steps 11 and 13: the statistics of each live peer written (ranked Live matches), then the
// session's end.
int32_t WriteStatsOrEndSession(MatchSessionCore& c, const Tallies& t, int32_t r) {
  const bool ranked = c.matchSettings[kMsRanked] != 0;
  if (t.firstLive != nullptr) {
    if (c.matchSettings[kMsLan] == 0 && ranked && !SessionSettingsGameMode(c)) {
      // One peer is written per round: step 11 goes to 12 and back, and step 13 to 14 and back,
      // until firstLive is null.
      r = WriteLiveSessionStats(c, *t.firstLive);
      c.matchStep = c.matchStep == 11 ? 12 : 14;
    } else {
      c.statsPending = 0;
      c.statsPeer = nullptr;
      // With nothing to write, the mark merely takes the node out of the queue. Two nodes take two
      // frames, and the third frame ends the session.
      t.firstLive->entry.peerFlags |= kPeerRemove;
    }
    return r;
  }
  // Step 13 also waits until no table peer is marked as having left.
  if (c.matchStep == 13 && t.closing != 0) return r;
  r = EndLiveSessionCall(c);
  c.matchStep = c.matchStep == 11 ? 15 : 16;
  return r;
}

// Steps 12 and 14: the wait for a statistics write; after the last, the stats event.
int32_t AwaitStatsWritten(MatchSessionCore& c, bool completed, int32_t r) {
  // The completed flag is true only in the frame in which RunMatchmaking collected the request, so
  // it has to be acted on here and now.
  if (!completed || c.statsPending != 0) return r;
  if (c.matchStep == 12) {
    c.matchStep = 11;
    return r;
  }
  if (c.eventStats != 0) {
    rex::StoreBe32(memory::HostPointer(c.eventStats), c.statsResult);
    memory::RaiseEvent(kEventStatsDone, c.eventStats);
  }
  c.statsResult = 0xFFFFFFFFu;
  c.matchStep = 13;
  c.stepTimer = kEndRequestFrames;
  return r;
}

// Steps 15 and 16: the Live session's end completes; the peers renumbered, then the way back or
// out.
int32_t SessionEnded(MatchSessionCore& c, const Tallies& t, int32_t r) {
  auto& requests = *c.platform().requests;
  const bool ranked = c.matchSettings[kMsRanked] != 0;
  if (c.liveRequest.status == kErrorIoPending) return r;
  // Cleared before anything else is checked, because Sweep erases no node while it is set.
  c.sessionEnding = 0;
  ReleaseServiceLookup(c);
  r = requests.GetAsyncExtendedError(&c.liveRequest);
  if (r < 0) return r;
  RenumberPeers(c);
  memory::RaiseEvent(kEventSessionEnded, 0);
  // Any of these sends the session through step 17, which sorts out who is left; otherwise it goes
  // straight to the post-match lobby.
  if (c.hostLost != 0 || c.endRequested != 0 || t.closing != 0) {
    c.matchStep = 17;
    return r;
  }
  c.silentEnd = ranked && c.matchStep == 15 ? 1 : 0;
  c.matchStep = 18;
  StartAnsweringQos(c);
  return r;
}

// Step 17: a lost host or an end request leaves the session; else back to the post-match lobby.
int32_t AfterMatch(MatchSessionCore& c, const Tallies& t, int32_t r) {
  const bool ranked = c.matchSettings[kMsRanked] != 0;
  if (t.closing != 0) return r;
  // Tested before the end request, so a lost host is reported with reason 8 even when both apply.
  if (c.hostLost != 0) {
    WriteTraceText(c, kHostLostTrace);
    c.endReason = 8;
    PopSessionState(c, 1);
    return r;
  }
  if (c.endRequested != 0 && !SessionSettingsGameMode(c)) {
    PopSessionState(c, 1);
    return r;
  }
  c.matchStep = 18;
  c.silentEnd = ranked ? 1 : 0;
  StartAnsweringQos(c);
  return r;
}

// Step 18: the post-match wait until every live player continues (or someone leaves). A ranked
// match ends when one of its players has gone; a player match once nobody is left to play again
// with, at once and saying so, whether or not this console has chosen to play again (else it
// would wait out its countdown and go back to an empty lobby).
int32_t PostMatchLobby(MatchSessionCore& c, const Tallies& t, int32_t r) {
  auto& hooks = c.hooks();
  if (c.livePlayerCount < c.peerTable.count && !SessionSettingsGameMode(c)) {
    c.endReason = 5;
    EndLobbyState(c);
    return r;
  }
  if (c.livePlayerCount < 2 && SessionSettingsGameMode(c)) {
    WriteTraceText(c, kOthersLeftTrace);
    c.endReason = 8;
    EndLobbyState(c);
    return r;
  }
  // The leave hook is asked only after this console has chosen to continue.
  if (c.continueRequested == 0) return r;
  if (hooks.WantsLeaveLobby(c) != 0) {
    EndLobbyState(c);
    return r;
  }
  if (t.continuing == c.livePlayerCount) ReturnToLobby(c);
  return r;
}

}  // namespace

// On a LAN the beacon is pumped before the step runs, and a beacon failure skips the step for that
// frame.
int32_t MatchmakingFrame(MatchSessionCore& c) {
  if (c.matchSettings[kMsLan] == 0) return RunMatchmaking(c);
  const int32_t r = PumpLanBeacon(c.lanBeacon);
  if (r < 0) return r;
  return RunMatchmaking(c);
}

int32_t RunMatchmaking(MatchSessionCore& c) {
  auto& hooks = c.hooks();
  auto& requests = *c.platform().requests;
  int32_t r = 0;
  bool completed = false;
  // Collected before the sweep: with statsPending cleared, nodes held back by the write can be
  // erased in this same frame.
  if (c.statsPending != 0 && c.statsRequest.status != kErrorIoPending) {
    ReleaseServiceLookup(c);
    r = requests.GetAsyncExtendedError(&c.statsRequest);
    completed = r >= 0;
    c.statsPending = 0;
    c.statsPeer = nullptr;
  }
  Tallies t;
  r = Sweep(c, t, r);

  // A leave request overrides every step, but waits until no Live call or statistics write is
  // pending. The sweep above has already run by then.
  if (c.leaveRequested != 0) {
    if (c.liveRequest.status == kErrorIoPending || c.statsPending != 0) return r;
    c.silentEnd = 1;
    EndLobbyState(c);
    return r;
  }
  if (c.matchStep != 10) c.socketBlocksActive = 0;
  hooks.PerFrameHook1(c);
  hooks.PerFrameHook2(c);
  if (c.matchStep < 3 || c.matchStep > 18) return kEFail;

  switch (c.matchStep) {
    case 3:
      if (c.isHost != 0) return HostLobbyOpening(c, t, r);
      return JoinedLobby(c, r);
    case 4: return Lobby(c, t, r);
    case 5: return Exchange(c, t, r);
    case 6: return AwaitArbitration(c, t, r);
    case 7: return ArbitrationRegistered(c, r);
    case 8: return StartRoster(c, t, r);
    case 9: return StartMatchWhenAllowed(c, r);
    case 10: return WatchMatchEnd(c, r);
    case 11:
    case 13:
      return WriteStatsOrEndSession(c, t, r);
    case 12:
    case 14:
      return AwaitStatsWritten(c, completed, r);
    case 15:
    case 16:
      return SessionEnded(c, t, r);
    case 17: return AfterMatch(c, t, r);
    case 18: return PostMatchLobby(c, t, r);
    default: return kEFail;
  }
}

}  // namespace title::net
