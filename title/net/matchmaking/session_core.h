// The matchmaking and lobby core of a match session (`MatchSessionCore`): the session state
// stack with its handler table, the Live session and its QoS watch, the peer link with its
// lobby messages, the peer list and the peer table, the game socket, the voice hookup, the
// session search and the matchmaking driver. The match session of the transport embeds one
// core and answers its lobby hooks (`SessionLobbyHooks`).
//
// Everything runs on the title's main thread, one step per frame (UpdateMatchSession), and
// never waits: platform requests are polled through their records (status 997 while pending).
// The platform comes in through `SessionPlatform`, so two cores can run in one process.
// Results are signed 32-bit codes, negative = failure (kEFail); lobby polls answer 1 proceed,
// 0 wait, -1 leave.
//
// Session states (values on the stack; the last element is the current state):
//   0 gathering the local player (first state), 1 failure / end, 2 creating or joining the Live
//   session, 3 host lobby, 4 search, 5 client connecting to its host, 6 client lobby, 7 leaving.
// The handler table is in matchmaking_constants.h.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "platform/net/net_stack.h"
#include "platform/net/peer_link.h"
#include "platform/voice/voice_engine.h"
#include "platform/xam/online_sessions.h"
#include "platform/xam/overlapped.h"
#include "platform/xam/users.h"
#include "title/net/lan/lan_beacon.h"
#include "title/net/matchmaking/session_services.h"
#include "title/net/messages/peer_messages.h"
#include "title/net/net_platform.h"
#include "title/net/net_status.h"
#include "title/net/session/pooled_list.h"

namespace title::net {

using platform::xam::XOverlapped;

inline constexpr uint32_t kNoHandle = 0xFFFFFFFFu;
inline constexpr uint32_t kNoPeerId = 0xFFFFFFFFu;
inline constexpr uint32_t kTraceChars = 256;
inline constexpr uint32_t kStateCount = 8;
// Passed as the next state of PopSessionState: resume the state below.
inline constexpr uint32_t kResumeBelow = 9;

// Send targets of the peer link.
inline constexpr uint32_t kTargetPeers = 0x7FFFFFFD;    // the peers of the match (blocks)
inline constexpr uint32_t kTargetConsoles = 0x7FFFFFFE;  // all consoles (everything else)

// `peerFlags` bits.
inline constexpr uint8_t kPeerContinue = 0x04;      // asked to continue after a match
inline constexpr uint8_t kPeerLeftKept = 0x08;      // left, but the node stays for the match
inline constexpr uint8_t kPeerRemove = 0x10;        // marked for removal / statistics written
inline constexpr uint8_t kPeerArbitrated = 0x20;    // its arbitration is done (kind 9)
inline constexpr uint8_t kPeerInformed = 0x40;      // its player information is known
inline constexpr uint8_t kPeerTableKnown = 0x80;    // has the peer table

// A player's statistics counters (20 bytes; in roster records with the extra word after them).
struct PlayerRecordCounters {
  int32_t rankValue = 0;
  uint32_t total = 0;
  uint32_t secondCount = 0;
  uint32_t firstCount = 0;
  uint8_t tier = 0;
  uint8_t unused[3] = {};
};
inline constexpr uint32_t kCountersBytes = 24;  // counters (20) and the extra word
// The 24 bytes as they travel (big-endian) and back.
void PackCounters(const PlayerRecordCounters& counters, uint32_t extra, uint8_t* out);
void UnpackCounters(const uint8_t* bytes, PlayerRecordCounters* counters, uint32_t* extra);
// 0 when total is 10 or less or firstCount is 0; 100 when they are equal; else the low byte of
// the truncated firstCount / total x 100 (single precision). The Alt form uses secondCount.
uint8_t ComputeQualityPercent(const PlayerRecordCounters& counters);
uint8_t ComputeQualityPercentAlt(const PlayerRecordCounters& counters);

// The description of one console of the session (the payload of a peer list node).
struct PeerDescription {
  uint32_t connection = 0;  // peer-link connection; 0 = none (always 0 on the own node)
  XnAddr address;           // the key that ties messages to nodes (all 36 bytes compared)
  uint32_t inAddr = 0;      // the address translated for the game socket; 0 = none
  uint32_t connectStatus = 0;  // 0 idle, 1 pending, 2 connected, 3 lost
  uint32_t versionMagic = 0;
  uint16_t rttMin = 0;      // round trips to the host measured when joining from a search
  uint16_t rttMedian = 0;
  uint8_t logonState = 0;
  uint8_t playerCount = 0;  // players the console stands for; 0 in a roster record: it left
  uint32_t peerId = 0;      // handed out by the host; the key of the peer table
  uint32_t linkIndex = 0;   // -1 on every description this title builds
  uint8_t userIndex = 0;
  uint64_t xuid = 0;
  char16_t playerName[16] = {};
  uint32_t privateSlot = 0;
  uint32_t peerIdCopy = 0;  // ordering number in the session's queue
  uint64_t countersStamp = 0;
  PlayerRecordCounters counters;
  uint32_t countersExtra = 0;
  uint8_t team = 0;         // 1 or 2, 0 none; the three option bytes travel with it
  uint8_t teamOptions[3] = {};
  uint8_t peerFlags = 0;
  uint32_t score = 0;
  uint32_t tableFlags = 0;  // bit 31 keeps the peer's place when the queue is renumbered
};

using PeerList = PeerRoster<PeerDescription>;
using PeerNode = PeerList::Node;

struct PeerTable {
  uint32_t count = 0;  // at most 2
  uint32_t ids[2] = {kNoPeerId, kNoPeerId};
};
inline constexpr uint32_t kSlotDataBytes = 100;

// The settings of the running session (16 bytes as they travel in the start roster):
//   0 seed u32, 4 game mode, 5 flags (bit 7: input blocks over the peer link), 6..7 zero,
//   8..15 option bytes 0..7.
struct SessionSettings {
  uint32_t seed = 0;
  uint8_t gameMode = 0;
  uint8_t flags = 0;
  uint8_t reserved[2] = {};
  uint8_t options[8] = {};
};
inline constexpr uint32_t kSessionSettingsBytes = 16;
inline constexpr uint8_t kSettingsInputsOverLink = 0x80;
void PackSessionSettings(const SessionSettings& settings, uint8_t* out);
SessionSettings UnpackSessionSettings(const uint8_t* bytes);

// Bytes of the match settings (34, copied in by the transport).
inline constexpr uint32_t kMatchSettingsBytes = 34;
enum MatchSettingsByte : uint32_t {
  kMsGameMode = 0,
  kMsSlotCount = 1,
  kMsExtraSlots = 2,
  kMsPrivateSlots = 3,
  kMsOptions = 4,  // 4..11
  kMsSearchValuesA = 12,  // 12..18
  kMsSearchValuesB = 20,  // 20..26
  kMsHost = 28,
  kMsBackgroundSearch = 29,
  kMsRanked = 30,
  kMsInviteJoin = 31,
  kMsQuickMatch = 32,
  kMsLan = 33,
};

// The voice chat of the session.
inline constexpr uint32_t kLocalUsers = 4;
inline constexpr uint32_t kVoiceBufferBytes = 420;
struct VoiceChatHolder {
  platform::voice::VoiceEngine* engine = nullptr;
  uint32_t localTalker[kLocalUsers] = {};
  uint32_t localTalkerReserved[kLocalUsers] = {};
  uint8_t pendingVoice[kLocalUsers][kVoiceBufferBytes] = {};
  uint16_t pendingLength[kLocalUsers] = {};
  uint32_t lastFlushMs = 0;
  uint32_t lastWord = 0;
  // Ours: the platform's engine factory (the null engine unless a test installs another).
  int32_t (*createEngine)(const platform::voice::VoiceEngineParams*, void*, platform::voice::VoiceEngine**) =
      &platform::voice::CreateVoiceChatEngine;
};

// SessionPlatform, the platform of one instance, is declared in title/net/net_platform.h.

class MatchSessionCore;
struct SessionStateEntry;

// What the core asks and tells the lobby of its match session, in the order of the session's
// operations. Each takes the session first; results not named are not read.
class SessionLobbyHooks {
 public:
  virtual ~SessionLobbyHooks() = default;
  // The owning user was lost (silentEnd 0).
  virtual void NotifyUserLost(MatchSessionCore& core) = 0;
  // Non-zero: an idle session may finish now. Must answer non-zero eventually.
  virtual uint8_t MayEndSession(MatchSessionCore& core) = 0;
  virtual void NotifySessionIdle(MatchSessionCore& core) = 0;
  // 0 matchmaking abandoned, 1 the match starts.
  virtual void NotifyMatchOutcome(MatchSessionCore& core, uint32_t outcome) = 0;
  // Non-zero: start the Live session now (matchmaking step 9).
  virtual uint8_t MayStartMatch(MatchSessionCore& core) = 0;
  virtual void NotifyWaitStarted(MatchSessionCore& core) = 0;
  virtual void NotifyLobbyChanged(MatchSessionCore& core) = 0;
  virtual void NotifySearchListOpen(MatchSessionCore& core) = 0;
  virtual void NotifySelectionChanged(MatchSessionCore& core) = 0;
  virtual void NotifyLobbyOpen(MatchSessionCore& core) = 0;
  virtual void NotifyLobbyClosed(MatchSessionCore& core) = 0;
  virtual void NotifyLocalSlot(MatchSessionCore& core) = 0;
  virtual void NotifyReturnedToLobby(MatchSessionCore& core) = 0;
  virtual void MarkPlayerTalking(MatchSessionCore& core, uint64_t xuid, uint32_t frames) = 0;
  virtual void CommitLobby(MatchSessionCore& core) = 0;
  virtual void NotifyJoinedLobby(MatchSessionCore& core) = 0;
  virtual void NotifyListSearchIssued(MatchSessionCore& core) = 0;
  // The index of the found session the player picked; negative while none.
  virtual int32_t PickSearchResult(MatchSessionCore& core) = 0;
  virtual uint8_t WantsSearchRefresh(MatchSessionCore& core) = 0;
  virtual uint8_t WantsSearchCancel(MatchSessionCore& core) = 0;
  virtual void NotifyHostLobbyOpen(MatchSessionCore& core) = 0;
  // Frames: 300 in game mode 1 with more than two slots, else the lobby time-out (1800).
  virtual uint32_t GetLobbyCountdown(MatchSessionCore& core) = 0;
  // Positive: start the match now; 0 wait; negative leave the lobby.
  virtual int32_t PollLobbyStart(MatchSessionCore& core, uint32_t live_players) = 0;
  virtual uint8_t WantsLeaveLobby(MatchSessionCore& core) = 0;
  virtual uint32_t GetStartCountdown(MatchSessionCore& core) = 0;
  virtual uint8_t MaySendLocalInfo(MatchSessionCore& core) = 0;
  virtual uint8_t WantsAbortStart(MatchSessionCore& core) = 0;
  // Fills the session settings before the start roster goes out.
  virtual void FillStartSettings(MatchSessionCore& core, SessionSettings* settings) = 0;
  virtual void NotifyContinueRequested(MatchSessionCore& core) = 0;
  virtual void PerFrameHook1(MatchSessionCore& core) = 0;
  virtual void PerFrameHook2(MatchSessionCore& core) = 0;
  // The host latency cache: values[0] minimum, values[1] median round trip in ms.
  virtual void StoreHostLatency(MatchSessionCore& core, uint64_t xuid, const uint16_t* values) = 0;
  virtual uint8_t LookupHostLatency(MatchSessionCore& core, uint64_t xuid, uint16_t* values) = 0;
  // An ordering key for a found session from its host's rank word (or none).
  virtual uint32_t RankSearchResult(MatchSessionCore& core, const uint32_t* rank_word) = 0;
};

// The answers a core can give by itself: the lobby countdown by the session settings, the
// host latency cache over the title's shared list, start settings with a seed from random
// stream 0, and no lobby reactions. A match session derives from it and overrides what its
// lobby does.
class DefaultLobbyHooks : public SessionLobbyHooks {
 public:
  void NotifyUserLost(MatchSessionCore&) override {}
  uint8_t MayEndSession(MatchSessionCore&) override { return 1; }
  void NotifySessionIdle(MatchSessionCore&) override {}
  void NotifyMatchOutcome(MatchSessionCore&, uint32_t) override {}
  uint8_t MayStartMatch(MatchSessionCore&) override { return 1; }
  void NotifyWaitStarted(MatchSessionCore&) override {}
  void NotifyLobbyChanged(MatchSessionCore&) override {}
  void NotifySearchListOpen(MatchSessionCore&) override {}
  void NotifySelectionChanged(MatchSessionCore&) override {}
  void NotifyLobbyOpen(MatchSessionCore&) override {}
  void NotifyLobbyClosed(MatchSessionCore&) override {}
  void NotifyLocalSlot(MatchSessionCore&) override {}
  void NotifyReturnedToLobby(MatchSessionCore&) override {}
  void MarkPlayerTalking(MatchSessionCore&, uint64_t, uint32_t) override {}
  void CommitLobby(MatchSessionCore&) override {}
  void NotifyJoinedLobby(MatchSessionCore&) override {}
  void NotifyListSearchIssued(MatchSessionCore&) override {}
  int32_t PickSearchResult(MatchSessionCore&) override { return -1; }
  uint8_t WantsSearchRefresh(MatchSessionCore&) override { return 0; }
  uint8_t WantsSearchCancel(MatchSessionCore&) override { return 0; }
  void NotifyHostLobbyOpen(MatchSessionCore&) override {}
  uint32_t GetLobbyCountdown(MatchSessionCore& core) override;
  int32_t PollLobbyStart(MatchSessionCore&, uint32_t) override { return 0; }
  uint8_t WantsLeaveLobby(MatchSessionCore&) override { return 0; }
  uint32_t GetStartCountdown(MatchSessionCore&) override;
  uint8_t MaySendLocalInfo(MatchSessionCore&) override { return 1; }
  uint8_t WantsAbortStart(MatchSessionCore&) override { return 0; }
  void FillStartSettings(MatchSessionCore& core, SessionSettings* settings) override;
  void NotifyContinueRequested(MatchSessionCore&) override {}
  void PerFrameHook1(MatchSessionCore&) override {}
  void PerFrameHook2(MatchSessionCore&) override {}
  void StoreHostLatency(MatchSessionCore& core, uint64_t xuid, const uint16_t* values) override;
  uint8_t LookupHostLatency(MatchSessionCore& core, uint64_t xuid, uint16_t* values) override;
  uint32_t RankSearchResult(MatchSessionCore& core, const uint32_t* rank_word) override;
};

// A lookup of QoS results: the record the platform fills, or the built-in empty one.
struct QosHold {
  platform::net::XnQos placeholder;
  platform::net::XnQos* record = &placeholder;
};

class MatchSessionCore {
 public:
  MatchSessionCore(const SessionPlatform& platform, SessionLobbyHooks& hooks);
  ~MatchSessionCore();
  MatchSessionCore(const MatchSessionCore&) = delete;
  MatchSessionCore& operator=(const MatchSessionCore&) = delete;

  const SessionPlatform& platform() const { return platform_; }
  SessionLobbyHooks& hooks() { return *hooks_; }
  SessionServices& services() { return platform_.services != nullptr ? *platform_.services : TitleServices(); }
  // Ours: the platform and the lobby of a core that has no session open (the match session's
  // one core is built before the game program has its platform).
  void Rebind(const SessionPlatform& platform, SessionLobbyHooks& hooks) {
    platform_ = platform;
    hooks_ = &hooks;
  }

  // --- fields, in record order ----------------------------------------------------------------
  std::deque<uint32_t> stateStack;
  XOverlapped liveRequest;
  uint32_t peerEndpoint = 0;
  LanBeacon lanBeacon;
  uint32_t gameSocket = kNoHandle;
  char16_t traceText[kTraceChars] = {};
  uint32_t endReason = 0;
  uint8_t silentEnd = 0;
  uint32_t ownerUser = 0;
  uint32_t localPeerGathered = 0;
  uint32_t isHost = 0;
  uint32_t inviteJoin = 0;
  uint8_t sessionDone = 0;
  uint8_t linkLost = 0;

  // Search block.
  uint32_t searchBuffer = 0;  // title address of the platform's result buffer, 0 = none
  uint32_t searchBufferSize = 0;
  std::vector<SessionAdvert> searchResults;
  uint32_t searchPending = 0;
  int32_t searchCursor = -1;
  uint32_t qosLookupActive = 0;
  uint32_t qosLookupDone = 0;
  QosHold qosResults;
  uint32_t qosTargetCount = 0;
  uint64_t qosTargetXuids[6] = {};
  const XnAddr* qosTargetAddresses[6] = {};
  const XnKid* qosTargetSessionIds[6] = {};
  const XnKey* qosTargetKeys[6] = {};
  uint32_t unreachableCount = 0;
  // The parameter search's properties and contexts: the platform reads them while it runs.
  platform::xam::XUserProperty searchProperties[15];
  platform::xam::XUserContext searchContexts[2];

  uint32_t serviceQosPending = 0;
  QosHold serviceQos;
  uint32_t arbitrationResults = 0;  // title address, 0 = none

  uint32_t liveSession = kNoHandle;
  LiveSessionInfo sessionInfo;
  uint64_t sessionNonce = 0;
  uint32_t maxPublicSlots = 0;
  uint32_t maxPrivateSlots = 0;
  uint32_t qosListening = 0;
  uint32_t orphanSessionHandle = kNoHandle;
  XOverlapped deleteRequest;
  uint32_t matchStep = 0;

  uint32_t lobbyCountdown = 0;
  uint8_t lobbyCommitted = 0;
  uint8_t localInfoSent = 0;
  uint8_t endRequested = 0;
  uint8_t continueRequested = 0;
  uint8_t leaveRequested = 0;
  uint8_t hostLost = 0;
  uint8_t lobbyFull = 0;
  uint32_t nextPeerId = 0;

  PeerList peerList;
  uint32_t livePlayerCount = 0;
  PeerTable peerTable;
  SessionSettings sessionSettings;
  uint8_t slotData[2][kSlotDataBytes] = {};

  uint8_t matchSettings[kMatchSettingsBytes] = {};
  PlayerRecordCounters localRecord;
  uint32_t localCountersExtra = 0;
  uint8_t localOptions[4] = {};
  uint8_t localPlayerInfo[kSlotDataBytes] = {};

  platform::xam::XSessionView statsViews[2];
  platform::xam::XUserProperty skillProperties[2];
  platform::xam::XUserProperty rankProperties[4];
  XOverlapped statsRequest;
  uint8_t statsPending = 0;
  PeerNode* statsPeer = nullptr;
  uint32_t statsResult = 0xFFFFFFFFu;
  uint32_t statsWord = 0;
  uint8_t sessionEnding = 0;
  XOverlapped uiRequest;

  uint8_t pendingBlock[kMaxInputBlockBytes] = {};
  uint16_t pendingBlockLength = 0;
  uint8_t socketBlocksActive = 0;
  VoiceChatHolder voice;
  uint32_t stepTimer = 0;

  // --- ours ----------------------------------------------------------------------------------
  // The state table (kSessionStateTable; tests install tables of their own).
  const SessionStateEntry* stateTable = nullptr;
  // Frames the gather step has waited for the console's own address.
  uint32_t addressWaitFrames = 0;
  // Polls of a pending delete by PollLiveSessionDelete and by WaitSessionRequest.
  uint32_t deletePolls = 0;
  uint32_t waitPolls = 0;
  // Title blocks kept for the session: the records raised with events 6, 8, 10, 11, 13 and 14,
  // and the game socket's receive buffer. 0 while the session is closed.
  uint32_t eventRoster = 0;
  uint32_t eventFrame = 0;
  uint32_t eventInputBlock = 0;
  uint32_t eventStateBlock = 0;
  uint32_t eventPeerLeft = 0;
  uint32_t eventStats = 0;
  uint32_t receiveBuffer = 0;

 private:
  SessionPlatform platform_;
  SessionLobbyHooks* hooks_;
};

using SessionHandler = int32_t (*)(MatchSessionCore& core);
struct SessionStateEntry {
  SessionHandler enter;
  SessionHandler update;
  SessionHandler third;  // not called by the session machinery
  SessionHandler leave;
  SessionHandler resume;
};

// --- lifecycle and state stack --------------------------------------------------------------
int32_t InitMatchSession(MatchSessionCore& core);
int32_t UpdateMatchSession(MatchSessionCore& core);
int32_t CloseMatchSession(MatchSessionCore& core);
void ChangeSessionState(MatchSessionCore& core, uint32_t state);
void PopSessionState(MatchSessionCore& core, uint32_t next);
// The current state, or -1 when the stack is empty (no state: the session is done).
int32_t TopSessionState(const MatchSessionCore& core);
// Writes the trace text (at most 255 characters and a zero).
void WriteTraceText(MatchSessionCore& core, std::string_view text);
std::string TraceTextUtf8(const MatchSessionCore& core);
// The end of a lobby state (as PopSessionState(7)).
void EndLobbyState(MatchSessionCore& core);

// --- peer link and sending --------------------------------------------------------------------
int32_t CreatePeerLink(MatchSessionCore& core);
int32_t PeerLinkSetAccepting(MatchSessionCore& core, uint32_t accept);
// For the join step that opens the connection to the host; the join opens it through the
// platform's peer links directly, so nothing calls it.
int32_t PeerLinkConnect(MatchSessionCore& core, const platform::net::PeerAddress& address, const void* payload,
                        uint32_t size, uint32_t context_a, uint32_t context_b);
int32_t PeerLinkDisconnect(MatchSessionCore& core, uint32_t connection);
int32_t PeerLinkShutdown(MatchSessionCore& core);
int32_t PeerLinkSendPacket(MatchSessionCore& core, uint32_t target, uint32_t connection, PeerMessage& message,
                           uint32_t flags, uint32_t extra);
int32_t SendSessionMessage(MatchSessionCore& core, uint32_t target, PeerMessage& message, uint32_t flags,
                           uint32_t extra, const XnAddr* excluded);
PeerNode* AppendPeerNode(PeerList& list, const PeerDescription& description);
ListLinks* ErasePeerNode(PeerList& list, ListLinks* node);
// Context words of peer-link events name nodes by their pool index + 1 (0 = none).
uint32_t PeerNodeContext(const MatchSessionCore& core, const PeerNode* node);
PeerNode* PeerNodeOfContext(MatchSessionCore& core, uint32_t context);

// --- peer table and player information -----------------------------------------------------
int32_t GatherLocalPlayerInfo(MatchSessionCore& core);
int32_t SendLocalPlayerInfo(MatchSessionCore& core);
uint32_t FindPeerIndex(const MatchSessionCore& core, uint32_t peer_id);
PeerDescription* GetHostPeerRecord(MatchSessionCore& core);
PeerNode* FindNodeByAddress(MatchSessionCore& core, const XnAddr& address);
PeerNode* FindTablePeer(MatchSessionCore& core, uint32_t position);
uint32_t BuildPeerSummary(MatchSessionCore& core, uint32_t position, uint8_t* state, uint64_t* xuid,
                          char16_t* name, uint32_t capacity, uint8_t* is_own);
uint32_t SetPeerByTableIndex(MatchSessionCore& core, uint32_t position, const uint8_t* counter_bytes,
                             const uint32_t* table_flags, const uint32_t* score);
uint32_t GetMaxPeerRoundTrip(MatchSessionCore& core, uint32_t* out_min, uint32_t* out_median);
uint32_t GetPeerStateFlag(MatchSessionCore& core);
uint32_t IsRankedOnlineMatch(const MatchSessionCore& core);
int32_t DropPeer(MatchSessionCore& core);
// Writes the u32 at 0 (big-endian) and byte 5 of the record; byte 4 is left alone.
void FillSlotStatus(MatchSessionCore& core, uint8_t* record);
// 1 when this console's own peer id is in the peer table.
uint32_t FindPeerSlotInSession(const MatchSessionCore& core);
uint32_t LocalSlot(const MatchSessionCore& core);

// --- Live session operations ---------------------------------------------------------------
// The create call's flags and, where this console sets them, its slot counts, from the match
// settings. False (nothing set) for a host whose settings have no slot at all.
struct LiveCreateParams {
  uint32_t flags = 0;
  bool setsSlots = false;
  uint32_t maxPublic = 0;
  uint32_t maxPrivate = 0;
};
bool ComputeLiveCreate(const uint8_t* match_settings, uint32_t host_flag, uint32_t is_host, LiveCreateParams* out);
int32_t CreateLiveSession(MatchSessionCore& core, uint32_t host_flag);
int32_t CreateLiveSessionThunk(MatchSessionCore& core);
int32_t LookupQosService(MatchSessionCore& core);
uint8_t PollQosService(MatchSessionCore& core);
int32_t RegisterArbitration(MatchSessionCore& core);
int32_t StartLiveSession(MatchSessionCore& core);
int32_t EndLiveSessionCall(MatchSessionCore& core);
int32_t WriteLiveSessionStats(MatchSessionCore& core, PeerNode& peer);
int32_t AddPeerToLiveSession(MatchSessionCore& core, const PeerDescription& peer);
int32_t RemovePeerFromLiveSession(MatchSessionCore& core, const PeerDescription& peer);
int32_t AddLocalUserToLiveSession(MatchSessionCore& core);
int32_t RemoveLocalUserFromLiveSession(MatchSessionCore& core);
int32_t DeleteLiveSession(MatchSessionCore& core);
int32_t DeleteLiveSessionQos(MatchSessionCore& core);
int32_t PollLiveSessionDelete(MatchSessionCore& core);
int32_t WaitSessionRequest(MatchSessionCore& core);
int32_t ListenForQosProbes(MatchSessionCore& core, uint32_t bits_per_second, uint32_t flags);
void ReleaseQosResults(MatchSessionCore& core, QosHold& hold);

// --- state handlers and Live teardown -----------------------------------------------------
int32_t OnEnterIdleState(MatchSessionCore& core);
// For a state that clears the session text on entry; none in the title does.
int32_t ClearSessionText(MatchSessionCore& core);
int32_t OnUpdateQosState(MatchSessionCore& core);
int32_t OnLeaveSessionState(MatchSessionCore& core);
int32_t OnSessionUserLost(MatchSessionCore& core);
int32_t OnEnterHostState(MatchSessionCore& core);
int32_t OnLeaveHostState(MatchSessionCore& core);
int32_t ResetSessionCounters(MatchSessionCore& core);
int32_t ClearMatchStep(MatchSessionCore& core);
int32_t NoSessionAction(MatchSessionCore& core);
uint32_t EndLiveSession(MatchSessionCore& core);
int32_t ResetMatchSearch(MatchSessionCore& core);

// --- peer table assignment -------------------------------------------------------------------
void AssignPeerTable(MatchSessionCore& core);
void RenumberPeers(MatchSessionCore& core);

// --- lobby traffic --------------------------------------------------------------------------
int32_t PumpPeerEvents(MatchSessionCore& core);
// The handlers of the library's events: `slot` holds the event; a handler that releases it
// itself clears the slot.
int32_t HandleJoinRequest(MatchSessionCore& core, platform::net::PeerEvent** slot);
int32_t HandlePeerLinkEvent(MatchSessionCore& core, platform::net::PeerEvent** slot);
int32_t HandleSessionMessage(MatchSessionCore& core, platform::net::PeerEvent** slot);
int32_t ConnectToPeer(MatchSessionCore& core);
uint32_t OpenGameSocket(MatchSessionCore& core, uint32_t protocol, uint16_t port);
void PumpGameSocket(MatchSessionCore& core);
void ReceiveGamePackets(MatchSessionCore& core);
void SendGamePacket(MatchSessionCore& core, uint8_t slot, const uint8_t* block, uint16_t block_length,
                    const uint8_t* voice, uint16_t voice_length, uint32_t destination);
void SendInputBlock(MatchSessionCore& core, const uint8_t* block, uint32_t length);
void SendStateBlock(MatchSessionCore& core, const uint8_t* block, uint32_t length);
void SendFrameData(MatchSessionCore& core, const uint32_t* frame_word);
void EndMatchPlay(MatchSessionCore& core);
void SendControlMessage(MatchSessionCore& core);
int32_t ReturnToLobby(MatchSessionCore& core);
int32_t WriteRosterEntry(MatchSessionCore& core, RosterMessage& message, const PeerDescription& node, uint32_t index);
int32_t ResolvePeerAddress(MatchSessionCore& core, PeerDescription& node, const RosterMessage& message,
                           uint32_t index, uint32_t full);
void GetSystemTime64(MatchSessionCore& core, uint64_t* destination);

// --- voice ----------------------------------------------------------------------------------------
void CreateVoiceChat(MatchSessionCore& core, VoiceChatHolder& holder);
void VoiceRegisterLocalTalker(VoiceChatHolder& holder, uint32_t user);
void VoiceRegisterRemoteTalker(VoiceChatHolder& holder, uint64_t xuid);
void VoiceUnregisterRemoteTalker(VoiceChatHolder& holder, uint64_t xuid);
// 1 when a flush of the pending voice is due.
uint32_t VoicePumpLocalData(VoiceChatHolder& holder);
// Packs the pending voice as chunks into `destination`; the bytes written.
uint16_t VoiceCollectOutgoing(VoiceChatHolder& holder, uint8_t* destination, uint16_t capacity);
// Submits each chunk of a received payload for the sender; stops at a chunk that runs past it.
void VoiceProcessMessage(VoiceChatHolder& holder, const uint8_t* payload, uint16_t length, uint64_t sender);
void DestroyVoiceChat(VoiceChatHolder& holder);
uint32_t MayTalkWithSender(MatchSessionCore& core, uint64_t xuid);
uint32_t MayTalkWithPeers(MatchSessionCore& core, const PeerNode* peer);

// --- search ------------------------------------------------------------------------------------
int32_t SearchLiveSessions(MatchSessionCore& core);
int32_t SearchSessionFromInvite(MatchSessionCore& core);
// 1 while the search request is pending, its result once it completed, 0 with none.
int32_t PumpLiveSearch(MatchSessionCore& core);
uint8_t ApplyQosResult(MatchSessionCore& core, uint32_t index);
void ApplyQosPass(MatchSessionCore& core);
// True when a goes before b: settled entries first, in ascending median round trip.
bool CompareSearchResults(const SessionAdvert& a, const SessionAdvert& b);
int32_t OnEnterSearchState(MatchSessionCore& core);
int32_t OnUpdateSearchState(MatchSessionCore& core);
int32_t OnLeaveSearchState(MatchSessionCore& core);
// Moves the cursor over the found sessions with the pads; the entry picked with confirm, or -1.
int32_t UpdateSearchListCursor(MatchSessionCore& core);

// --- the matchmaking driver --------------------------------------------------------------------
int32_t MatchmakingFrame(MatchSessionCore& core);
int32_t RunMatchmaking(MatchSessionCore& core);

// --- lobby screen queries --------------------------------------------------------------------
uint32_t IsConfirmPressed(MatchSessionCore& core);
uint32_t IsLobbyActionPressed(MatchSessionCore& core);
uint32_t IsLobbyExitRequested(MatchSessionCore& core);
uint32_t IsHostLobbyExitRequested(MatchSessionCore& core);
uint32_t CanLeaveLobby(MatchSessionCore& core);
int32_t CanJoinLobby(MatchSessionCore& core, uint32_t count);
int32_t PollLobbyReady(MatchSessionCore& core);
uint8_t PollLobbyCommit(MatchSessionCore& core);
uint32_t GetLobbyTimeout();
int32_t ClearSessionEnding(MatchSessionCore& core);
// The lobby's draw from the random stream, for a lobby step that picks at random; none does.
uint32_t DrawLobbyRandom();
void OpenLobbySocialUi(MatchSessionCore& core);

}  // namespace title::net
