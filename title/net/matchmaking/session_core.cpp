// The session's lifecycle and its state stack.
#include <cstring>

#include <fmt/format.h>

#include "title/memory/memory.h"
#include "title/net/matchmaking/matchmaking_constants.h"
#include "title/net/net_log.h"

namespace title::net {

namespace {

// Ours: sizes of the title blocks kept for the session's events.
constexpr uint32_t kFrameEventBytes = 4 + 36;
constexpr uint32_t kBlockEventBytes = 8;
constexpr uint32_t kReceiveBufferBytes = 1024;

// Takes the address by reference and sets it to 0, so freeing twice does nothing the second time.
// CloseMatchSession and the destructor can therefore both free the same blocks.
void FreeBlock(uint32_t& address) {
  if (address != 0) memory::OperatorDelete(address);
  address = 0;
}

void FreeSessionBlocks(MatchSessionCore& c) {
  FreeBlock(c.eventRoster);
  FreeBlock(c.eventFrame);
  FreeBlock(c.eventInputBlock);
  FreeBlock(c.eventStateBlock);
  FreeBlock(c.eventPeerLeft);
  FreeBlock(c.eventStats);
  FreeBlock(c.receiveBuffer);
}

uint32_t NewZeroedBlock(uint32_t size) {
  const uint32_t address = memory::OperatorNew(size);
  std::memset(memory::HostPointer(address), 0, size);
  return address;
}

// Null for the -1 of an empty stack and for values of 8 or more, so callers must test the result
// before they use a handler.
const SessionStateEntry* EntryOf(const MatchSessionCore& c, int32_t state) {
  return state >= 0 && state < static_cast<int32_t>(kStateCount) ? &c.stateTable[state] : nullptr;
}

const char* NameOf(int32_t state) {
  return state >= 0 && state < static_cast<int32_t>(kStateCount) ? kSessionStateNames[state] : "none";
}

void ResetPeerList(MatchSessionCore& c) { c.peerList.Reset(); }

}  // namespace

MatchSessionCore::MatchSessionCore(const SessionPlatform& platform, SessionLobbyHooks& hooks)
    : stateTable(kSessionStateTable), platform_(platform), hooks_(&hooks) {
  // A core built before its platform (the match session's one) gets the beacon's sockets when
  // a session opens (InitMatchSession).
  if (platform_.sockets != nullptr) InitLanBeacon(lanBeacon, *platform_.sockets);
}

MatchSessionCore::~MatchSessionCore() {
  // A voice engine still there goes with the session; so do the session's title blocks.
  if (voice.engine != nullptr) {
    voice.engine->Release();
    voice.engine = nullptr;
  }
  FreeSessionBlocks(*this);
  // CloseMatchSession leaves both addresses at 0, so these two deletes act only on a core that was
  // not closed.
  if (searchBuffer != 0) memory::OperatorDelete(searchBuffer);
  if (arbitrationResults != 0) memory::OperatorDelete(arbitrationResults);
}

int32_t TopSessionState(const MatchSessionCore& c) {
  return c.stateStack.empty() ? -1 : static_cast<int32_t>(c.stateStack.back());
}

// Text past 255 characters is cut. Clearing the whole buffer first supplies the closing zero, and
// the cast through unsigned char keeps bytes above 0x7F from being sign-extended.
void WriteTraceText(MatchSessionCore& c, std::string_view text) {
  std::memset(c.traceText, 0, sizeof c.traceText);
  const size_t n = text.size() < kTraceChars - 1 ? text.size() : kTraceChars - 1;
  for (size_t i = 0; i < n; ++i) c.traceText[i] = static_cast<unsigned char>(text[i]);
}

std::string TraceTextUtf8(const MatchSessionCore& c) {
  std::string s;
  // Keeping the low 7 bits makes the result plain ASCII, which is valid UTF-8; a stored 0xE9 comes
  // out as 0x69, "i".
  for (size_t i = 0; i < kTraceChars && c.traceText[i] != 0; ++i) s += static_cast<char>(c.traceText[i] & 0x7F);
  return s;
}

// Resets the session's fields, then opens the link, the socket and the voice chat, and enters
// state 0 last, when its handlers can rely on them. matchSettings is not touched, so the settings
// copied in stay in force.
int32_t InitMatchSession(MatchSessionCore& c) {
  c.liveRequest = XOverlapped{};
  c.deleteRequest = XOverlapped{};
  c.statsRequest = XOverlapped{};
  c.uiRequest = XOverlapped{};
  c.sessionDone = 0;
  c.linkLost = 0;

  std::memset(c.traceText, 0, sizeof c.traceText);
  c.endReason = 0;
  c.silentEnd = 0;
  c.liveSession = kNoHandle;
  const int32_t active = c.services().GetActiveUserIndex();
  // An index outside 0..3 falls back to user 0, so -1 gives 0.
  c.ownerUser = active >= 0 && active < 4 ? static_cast<uint32_t>(active) : 0;
  c.localPeerGathered = 0;
  c.isHost = 0;
  c.inviteJoin = 0;
  c.maxPublicSlots = 0;
  c.maxPrivateSlots = 0;
  c.qosListening = 0;
  c.matchStep = 0;
  c.nextPeerId = 0;
  if (c.searchBuffer != 0) memory::OperatorDelete(c.searchBuffer);
  c.searchBuffer = 0;
  c.searchBufferSize = 0;

  c.searchResults.clear();
  ReserveAdverts(c.searchResults, 6);
  c.searchPending = 0;
  c.searchCursor = -1;
  c.qosLookupActive = 0;
  c.qosLookupDone = 0;
  c.qosTargetCount = 0;
  c.unreachableCount = 0;
  // Points back at the core's own empty record, so the pointer is valid even when no lookup has
  // run.
  c.qosResults.record = &c.qosResults.placeholder;
  c.serviceQosPending = 0;
  c.serviceQos.record = &c.serviceQos.placeholder;

  ResetPeerList(c);
  c.livePlayerCount = 0;
  c.peerTable = PeerTable{};
  c.sessionSettings = SessionSettings{};
  std::memset(c.slotData, 0, sizeof c.slotData);

  c.lobbyCountdown = 0;
  c.lobbyCommitted = c.localInfoSent = c.endRequested = c.continueRequested = 0;
  c.leaveRequested = c.hostLost = c.lobbyFull = 0;
  c.statsPending = 0;
  c.statsPeer = nullptr;
  c.sessionEnding = 0;
  c.pendingBlockLength = 0;
  c.socketBlocksActive = 0;
  c.statsWord = 0;
  c.stepTimer = 0;
  c.statsResult = 0xFFFFFFFFu;
  c.orphanSessionHandle = kNoHandle;
  c.addressWaitFrames = 0;
  c.deletePolls = 0;
  c.waitPolls = 0;

  // The sockets must be bound by now: unlike the constructor, this call does not test the pointer.
  InitLanBeacon(c.lanBeacon, *c.platform().sockets);

  // The records the session raises with its events live in title memory for its whole life.
  FreeSessionBlocks(c);
  c.eventRoster = NewZeroedBlock(kRosterEventBytes);
  c.eventFrame = NewZeroedBlock(kFrameEventBytes);
  c.eventInputBlock = NewZeroedBlock(kBlockEventBytes);
  c.eventStateBlock = NewZeroedBlock(kBlockEventBytes);
  c.eventPeerLeft = NewZeroedBlock(4);
  c.eventStats = NewZeroedBlock(4);
  c.receiveBuffer = NewZeroedBlock(kReceiveBufferBytes);

  const int32_t r = CreatePeerLink(c);
  if (r < 0) {
    rex::log::Warning(kNetLog, "session: the peer link could not be created ({:#x})", static_cast<uint32_t>(r));
    return r;
  }
  c.gameSocket = OpenGameSocket(c, kVdpProtocol, kGameSocketPort);
  if (c.gameSocket == kNoHandle) {
    // Without its game socket the session has no state to run: it fails here, so that its
    // owner ends it instead of pumping an empty stack.
    rex::log::Warning(kNetLog, "session: the game socket on port {} could not be opened", kGameSocketPort);
    return kEFail;
  }
  CreateVoiceChat(c, c.voice);
  c.stateStack.clear();
  // A failing enter handler does not show in this function's result; ChangeSessionState puts state
  // 1 on the stack instead.
  ChangeSessionState(c, 0);
  return r;
}

int32_t UpdateMatchSession(MatchSessionCore& c) {
  if (c.stateStack.empty()) {
    // No state: nothing is left to run.
    c.sessionDone = 1;
    return 0;
  }
  PumpGameSocket(c);
  int32_t r = PumpPeerEvents(c);
  // Read after both pumps, so a state change made while handling traffic decides which handler
  // runs this frame.
  const int32_t top = TopSessionState(c);
  const SessionStateEntry* entry = EntryOf(c, top);
  // The failure state is updated even when the event pump failed, and its own result is dropped so
  // that it cannot raise a new failure.
  if (top == 1) {
    if (entry->update != nullptr) entry->update(c);
  } else if (r >= 0 && entry != nullptr && entry->update != nullptr) {
    r = entry->update(c);
  } else if (r >= 0 && entry == nullptr && !c.stateStack.empty()) {
    // The empty-stack test above keeps a stack emptied during the pumps from counting as an error;
    // the next update then marks the session done.
    r = kEFail;  // a state outside the table
  }
  if (r < 0) {
    ChangeSessionState(c, 1);
    return r;
  }

  const bool signed_in = c.services().IsUserSignedIn(c.services().GetActiveUserIndex());
  bool lost = false;
  if (signed_in) {
    // A LAN match needs only the network link. Otherwise the owner must be online, and the QoS
    // service is polled only if so.
    if (c.matchSettings[kMsLan] != 0) {
      lost = c.services().IsNetworkLinkUp() == 0;
    } else {
      lost = c.services().IsUserOnline() == 0 || PollQosService(c) == 0;
    }
  }
  // Step 10 tolerates a lost link but not a lost sign-in.
  if (!signed_in || (lost && c.matchStep != 10)) {
    c.linkLost = 1;
    // In steps 19 and 20 only linkLost is recorded: the state and the result stay as they were.
    if (c.matchStep != 19 && c.matchStep != 20) {
      rex::log::Info(kNetLog, "session: the owner lost {}", signed_in ? "the link" : "sign-in");
      ChangeSessionState(c, 1);
      r = kEFail;
    }
  }
  return r;
}

int32_t CloseMatchSession(MatchSessionCore& c) {
  auto& requests = *c.platform().requests;
  // A pending request still refers to its record in the core, so it is cancelled before the rest
  // is torn down.
  for (XOverlapped* record : {&c.uiRequest, &c.statsRequest, &c.liveRequest}) {
    if (record->status == platform::xam::kErrorIoPending) requests.CancelSystemRequest(record);
  }
  DestroyVoiceChat(c.voice);
  if (c.liveSession != kNoHandle) DeleteLiveSessionQos(c);
  if (c.gameSocket != kNoHandle) {
    c.platform().sockets->NetDll_closesocket(platform::net::kCallerTitle, c.gameSocket);
    c.gameSocket = kNoHandle;
  }
  // The shutdown result is only kept for the return; the remaining cleanup runs even if it is
  // negative.
  const int32_t r = PeerLinkShutdown(c);
  if (c.qosLookupActive != 0) {
    ReleaseQosResults(c, c.qosResults);
    c.qosLookupActive = 0;
    c.qosTargetCount = 0;
  }
  if (c.serviceQosPending != 0) {
    ReleaseQosResults(c, c.serviceQos);
    c.serviceQosPending = 0;
  }
  StopLanBeacon(c.lanBeacon);
  FreeBlock(c.arbitrationResults);
  FreeBlock(c.searchBuffer);
  c.searchBufferSize = 0;
  c.searchResults.clear();
  ResetPeerList(c);
  // The states are dropped without their leave handlers. An update after this finds the stack
  // empty and sets sessionDone.
  c.stateStack.clear();
  c.linkLost = 0;
  FreeSessionBlocks(c);
  return r;
}

// Pushes on top of the current state without leaving it, so that state can be resumed later. To
// replace a state, use PopSessionState.
void ChangeSessionState(MatchSessionCore& c, uint32_t s) {
  if (s == 1) {
    if (TopSessionState(c) == 1) return;  // the failure state is never stacked on itself
    // The first reason recorded is kept. With none yet, matchStep 3 gives 6 and matchStep 4 gives
    // 4.
    if (c.endReason == 0) c.endReason = static_cast<int32_t>(c.matchStep) > 3 ? 4 : 6;
  }
  c.stateStack.push_back(s);
  const SessionStateEntry* entry = EntryOf(c, static_cast<int32_t>(s));
  if (entry == nullptr || entry->enter == nullptr) return;
  const int32_t r = entry->enter(c);
  if (r >= 0) return;
  WriteTraceText(c, fmt::format("session state {} ({}) failed to start: {:#010x}", s, NameOf(static_cast<int32_t>(s)),
                                static_cast<uint32_t>(r)));
  rex::log::Info(kNetLog, "{}", TraceTextUtf8(c));
  // Removes whatever is on top, so an enter handler that fails must leave its own state there.
  c.stateStack.pop_back();
  c.stateStack.push_back(1);
  if (c.endReason == 0) c.endReason = 6;
  // The result is ignored, since there is no further state to fall back to. If state 1 itself
  // failed to start, its enter handler runs a second time here.
  if (c.stateTable[1].enter != nullptr) c.stateTable[1].enter(c);
}

void PopSessionState(MatchSessionCore& c, uint32_t next) {
  const int32_t top = TopSessionState(c);
  if (top < 0) return;
  // A lobby end that arrives after a failure must not replace the failure state with state 7.
  if (top == 1 && next == 7) return;
  int32_t r = 0;
  const SessionStateEntry* entry = EntryOf(c, top);
  if (entry != nullptr && entry->leave != nullptr) {
    r = entry->leave(c);
    if (r < 0) {
      WriteTraceText(c, fmt::format("session state {} ({}) failed to end: {:#010x}", top, NameOf(top),
                                    static_cast<uint32_t>(r)));
    }
  }
  // The state goes even if its leave handler failed; the handler ran while it was still on top.
  c.stateStack.pop_back();
  if (r >= 0) {
    // With 3 below 4 on the stack, next = 7 leaves 3 below 7, while next = kResumeBelow leaves 3
    // alone and calls its resume handler.
    if (next != kResumeBelow) {
      ChangeSessionState(c, next);
    } else if (!c.stateStack.empty()) {
      const int32_t below = TopSessionState(c);
      const SessionStateEntry* uncovered = EntryOf(c, below);
      if (uncovered != nullptr && uncovered->resume != nullptr) {
        r = uncovered->resume(c);
        if (r < 0) {
          WriteTraceText(c, fmt::format("session state {} ({}) failed to resume: {:#010x}", below, NameOf(below),
                                        static_cast<uint32_t>(r)));
        }
      }
    }
    if (r >= 0) return;
  }
  // Reached when a leave or resume handler failed. After a failed resume the uncovered state stays
  // on the stack, beneath state 1.
  ChangeSessionState(c, 1);
}

void EndLobbyState(MatchSessionCore& c) { PopSessionState(c, 7); }

}  // namespace title::net
