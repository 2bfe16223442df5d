// Values of the session core that the title image would supply, and the session state table.
// Each value here is ours, chosen within what the rest of the title relies on.
#pragma once

#include <cstdint>

#include "title/net/matchmaking/session_core.h"

namespace title::net {

// Ours: the session state table, one row per state 0..7: enter, update, third (never called),
// leave, resume. Every state that can be on top has an update handler; state 1 has an enter
// handler, and the result of its update is not read.
inline constexpr SessionStateEntry kSessionStateTable[kStateCount] = {
    // 0: the first state. Each frame gathers the local player (once the console's address is
    // known) and pushes the host's state 2 or the search state 4; after a search or a lobby
    // that ended, it joins the picked session or finishes. Uncovered again, it clears the
    // step word so that the next run starts from none.
    {nullptr, &GatherLocalPlayerInfo, nullptr, nullptr, &ClearMatchStep},
    // 1: failure and end. Entering it cancels what is pending and drops the peers (the owner
    // is told unless the end is silent); each frame then tears the Live session down step by
    // step and finishes the session once the lobby agrees.
    {&OnSessionUserLost, &OnEnterIdleState, nullptr, nullptr, nullptr},
    // 2: create (host) or join (client) the Live session: the create is issued once on entry,
    // and each frame waits for it, then moves on to the host lobby 3 or the connect state 5.
    {&CreateLiveSessionThunk, &OnUpdateQosState, nullptr, nullptr, nullptr},
    // 3: the host lobby: opened and closed by its enter and leave handlers (beacon, accepting
    // peers, counters reset to step 3), driven each frame by the matchmaking driver.
    {&OnEnterHostState, &MatchmakingFrame, nullptr, &OnLeaveHostState, nullptr},
    // 4: the session search: started on entry, pumped each frame, cleaned up on leaving.
    {&OnEnterSearchState, &OnUpdateSearchState, nullptr, &OnLeaveSearchState, nullptr},
    // 5: the client connects to its host on entry; the peer-link events move it on, so each
    // frame only waits.
    {&ConnectToPeer, &NoSessionAction, nullptr, nullptr, nullptr},
    // 6: the client lobby: counters reset to step 3 on entry, driven by the driver.
    {&ResetSessionCounters, &MatchmakingFrame, nullptr, nullptr, nullptr},
    // 7: leaving: each frame tears the Live session down, then pops back to state 0.
    {nullptr, &OnLeaveSessionState, nullptr, nullptr, nullptr},
};

// Ours: the names of the states in the trace text.
inline constexpr const char* kSessionStateNames[kStateCount] = {
    "Gather", "Idle", "LiveSession", "HostLobby", "Search", "Connect", "ClientLobby", "Leave",
};

// Ours: frames the gather step waits for the console's address before it gives up.
inline constexpr uint32_t kAddressWaitLimitFrames = 300;
// Ours: polls after which a request that is still pending is given up (cancelled, logged).
inline constexpr uint32_t kRequestGiveUpPolls = 600;
// Ours: the factor of the quality percentages (100 makes them percentages).
inline constexpr float kQualityFactor = 100.0f;

// Time-outs of the matchmaking steps, in 60 Hz frames.
inline constexpr uint32_t kStepTimeoutFrames = 600;
inline constexpr uint32_t kEndRequestFrames = 240;
inline constexpr uint32_t kPeerDropFrames = 240;
inline constexpr uint32_t kUserLostFrames = 120;
inline constexpr uint32_t kBackgroundSearchFrames = 1800;
inline constexpr uint32_t kHostTimedSearchFrames = 900;
inline constexpr uint32_t kLobbyTimeoutFrames = 1800;
inline constexpr uint32_t kListLobbyTimeoutFrames = 300;
// Ours: the start countdown a session gives without its lobby's own.
inline constexpr uint32_t kStartCountdownFrames = 300;

// QoS bit rates and listen flags.
inline constexpr uint32_t kQosAnswerBitsPerSecond = 65536;
inline constexpr uint32_t kQosMatchBitsPerSecond = 4096;
inline constexpr uint32_t kQosListenAnswer = 0x09;   // enable answering, set the bit rate
inline constexpr uint32_t kQosListenSilent = 0x0A;   // disable answering, set the bit rate
inline constexpr uint32_t kQosListenRelease = 0x10;

// Live property and context ids the title sends (its Live configuration fixes their meaning).
inline constexpr uint32_t kPropertyOptions[6] = {0x10000007, 0x1000000A, 0x1000000D,
                                                 0x10000010, 0x10000013, 0x10000016};
inline constexpr uint32_t kPropertyRankWord = 0x10000019;
inline constexpr uint32_t kPropertyVersionValue = 0x10000005;
inline constexpr uint32_t kContextRankedOff = 0x800A;
inline constexpr uint32_t kContextGameModeId = 0x800B;
inline constexpr uint32_t kStatsViewScore = 0xFFFF0000;
inline constexpr uint32_t kStatsPropertyScore = 0x1000800A;
inline constexpr uint32_t kStatsPropertyXuidHash = 0x1000800B;
inline constexpr uint32_t kStatsViewRank = 1;
inline constexpr uint32_t kStatsPropertyRank = 0x20000001;
inline constexpr uint32_t kStatsPropertyTier = 0x10000002;
inline constexpr uint32_t kStatsPropertyTotal = 0x10000003;
inline constexpr uint32_t kStatsPropertyQuality = 0x10000004;

// The start roster raised on channel 6, in the game flow's player-list layout: count (u8), own
// index (u8, 2 when this console is not in the table), six spare bytes, then one 160-byte item
// per table place: XUID (u64), name (16 bytes of UTF-8, the last 0), the 128-byte start record,
// and two zero words.
inline constexpr uint32_t kRosterListHeader = 8;
inline constexpr uint32_t kRosterItemBytes = 160;
inline constexpr uint32_t kRosterEventBytes = kRosterListHeader + 2 * kRosterItemBytes;

// Event channels raised by the core.
inline constexpr uint32_t kEventStartRoster = 6;
inline constexpr uint32_t kEventSessionEnded = 7;
inline constexpr uint32_t kEventFrameMessage = 8;
inline constexpr uint32_t kEventFrameAck = 9;
inline constexpr uint32_t kEventInputBlock = 10;
inline constexpr uint32_t kEventStateBlock = 11;
inline constexpr uint32_t kEventPeerLeft = 13;
inline constexpr uint32_t kEventStatsDone = 14;

// Ports of the session.
inline constexpr uint16_t kGameSocketPort = 1000;
inline constexpr uint16_t kPeerLinkPort = 1001;
inline constexpr uint32_t kVdpProtocol = 254;

}  // namespace title::net
