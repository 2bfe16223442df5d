// The Live session of a match session: create with its properties and slot counts, players in
// and out, arbitration, start, statistics, end and delete, and the QoS watch of the service.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "title/memory/memory.h"
#include "title/net/matchmaking/matchmaking_constants.h"
#include "title/net/net_log.h"

namespace title::net {

namespace {

using platform::xam::kErrorInsufficientBuffer;
using platform::xam::kErrorIoPending;
using platform::xam::kErrorSuccess;

// Reaches the platform's session interface through the core, so the calls below hold no state of
// their own.
platform::xam::OnlineSessions& Sessions(MatchSessionCore& c) { return *c.platform().sessions; }
platform::xam::SystemRequests& Requests(MatchSessionCore& c) { return *c.platform().requests; }

// Pending counts as issued: the call was accepted, and its outcome is read later from the
// overlapped record handed to it. Calls made without such a record are compared with kErrorSuccess
// alone.
bool Issued(uint32_t r) { return r == kErrorSuccess || r == kErrorIoPending; }
int32_t LastError(MatchSessionCore& c) { return Requests(c).GetAsyncExtendedError(nullptr); }
bool SystemLink(const MatchSessionCore& c) { return c.matchSettings[kMsLan] != 0; }

// Stores the new record through serviceQos.record and so overwrites the pointer held there.
// Callers get here only with serviceQosPending at 0 or straight after ReleaseQosResults, otherwise
// the earlier record could no longer be released.
int32_t QosProbeService(MatchSessionCore& c) {
  return c.platform().addressing->NetDll_DAzaQosServiceLookup(platform::net::kCallerTitle, 0, 0, &c.serviceQos.record);
}

void ReleaseServiceLookup(MatchSessionCore& c) {
  if (c.serviceQosPending == 0) return;
  ReleaseQosResults(c, c.serviceQos);
  c.serviceQosPending = 0;
}

void SetProperty32(MatchSessionCore& c, uint32_t id, uint32_t value) {
  c.platform().users->SetUserPropertyValue(c.ownerUser, id, 4, &value);
}

platform::xam::XUserProperty Property32(uint32_t id, uint32_t value) {
  platform::xam::XUserProperty p;
  p.id = id;
  p.type = platform::xam::kPropertyInt32;
  p.value.i32 = static_cast<int32_t>(value);
  return p;
}

// The handle is the platform's to keep; closing it only forgets it here.
void CloseSessionHandle(uint32_t handle) {
  rex::log::Debug(kNetLog, "session: handle {:#x} closed", handle);
}

}  // namespace

// Hands a platform record back and points the hold at its own placeholder again. The placeholder
// is never passed to the platform, so a second call does nothing, and readers such as
// PollQosService still find a record to look at.
void ReleaseQosResults(MatchSessionCore& c, QosHold& hold) {
  if (hold.record != &hold.placeholder) c.platform().addressing->NetDll_DAzaQosRelease(platform::net::kCallerTitle, hold.record);
  hold.record = &hold.placeholder;
}

int32_t ListenForQosProbes(MatchSessionCore& c, uint32_t bits_per_second, uint32_t flags) {
  return c.platform().addressing->NetDll_DAzaQosListen(platform::net::kCallerTitle, &c.sessionInfo.sessionId, nullptr, 0,
                                                bits_per_second, flags);
}

// Works out flags and slot split without touching the session. On refusal it returns false and
// leaves out unwritten; a null out just asks whether the settings can be used. Only a host is
// refused for having no slots, since a joiner may not know them yet.
bool ComputeLiveCreate(const uint8_t* ms, uint32_t host_flag, uint32_t is_host, LiveCreateParams* out) {
  LiveCreateParams p;
  if (is_host != 0 && ms[kMsSlotCount] == 0 && ms[kMsExtraSlots] == 0) return false;
  p.flags = host_flag;
  // System link is tested before ranked and wins when both are set. It is also the one branch
  // where a joiner sets its slots too.
  if (ms[kMsLan] != 0) {
    p.flags |= 0x20;
    p.setsSlots = true;
    p.maxPublic = ms[kMsSlotCount];
    p.maxPrivate = 0;
  } else if (ms[kMsRanked] != 0) {
    p.flags |= 0x42E | 0x310;
    p.setsSlots = is_host != 0;
    p.maxPublic = ms[kMsSlotCount];
    p.maxPrivate = 0;
  } else {
    p.flags |= 0x42E;
    if (ms[kMsGameMode] == 0) p.flags |= 0x300;
    p.setsSlots = is_host != 0;
    // The sum is capped at 8 and at least one slot stays public. With 6 + 4 slots and 9 private,
    // total is 8, private is min(9, 7) = 7 and public is 1. The test for a zero total keeps total
    // - 1, and then total - priv, from wrapping.
    const uint32_t total = std::min<uint32_t>(static_cast<uint32_t>(ms[kMsSlotCount]) + ms[kMsExtraSlots], 8);
    const uint32_t priv = total == 0 ? 0 : std::min<uint32_t>(ms[kMsPrivateSlots], total - 1);
    p.maxPrivate = priv;
    p.maxPublic = total - priv;
  }
  if (out != nullptr) *out = p;
  return true;
}

// Publishes properties and contexts first, then issues the create, then starts the service lookup.
// A failed create returns before matchStep or sessionInfo change; once the create is issued the
// step becomes 2 even if the lookup cannot start and kEFail is returned.
int32_t CreateLiveSession(MatchSessionCore& c, uint32_t host_flag) {
  const uint8_t* ms = c.matchSettings;
  const bool ranked = ms[kMsRanked] != 0;
  LiveCreateParams params;
  if (!ComputeLiveCreate(ms, host_flag, c.isHost, &params)) {
    // No slot at all: the split of the slots would wrap the public count.
    rex::log::Warning(kNetLog, "session: match settings without slots; no session created");
    return kEFail;
  }
  if (host_flag != 0) {
    for (uint32_t i = 0; i < 5; ++i) SetProperty32(c, kPropertyOptions[i], ms[kMsOptions + i]);
    // The last option is not published as it stands: any nonzero setting is replaced by the
    // console's game region, and zero stays zero.
    SetProperty32(c, kPropertyOptions[5], ms[kMsOptions + 5] != 0 ? c.services().GetGameRegion() : 0);
    uint32_t rank_word = 0;
    if (ranked) {
      // Tier takes the top byte, the two percentages the next two, and the low byte stays 0. Tier
      // 4 with 25 and 25 percent gives 0x04191900. An unranked session publishes 0.
      rank_word = static_cast<uint32_t>(c.localRecord.tier) << 24 |
                  static_cast<uint32_t>(ComputeQualityPercent(c.localRecord)) << 16 |
                  static_cast<uint32_t>(ComputeQualityPercentAlt(c.localRecord)) << 8;
    }
    SetProperty32(c, kPropertyRankWord, rank_word);
    SetProperty32(c, kPropertyVersionValue, kVersionMagic);
  }
  const uint32_t flags = params.flags;
  // When the slots are not set here, as for a ranked joiner, the create below uses the counts
  // already in the core.
  if (params.setsSlots) {
    c.maxPublicSlots = params.maxPublic;
    c.maxPrivateSlots = params.maxPrivate;
  }

  // The value is 0 only for a ranked match off the system link; system link and unranked both give
  // 1.
  c.platform().users->SetUserContextValue(c.ownerUser, kContextRankedOff, !SystemLink(c) && ranked ? 0 : 1);
  c.platform().users->SetUserContextValue(c.ownerUser, kContextGameModeId, ms[kMsGameMode]);

  // The seed is 0 for now. A console that takes a match start message replaces these settings as a
  // whole in TakeStartRoster.
  c.sessionSettings.seed = 0;
  c.sessionSettings.gameMode = ms[kMsGameMode];
  c.sessionSettings.flags = 0;
  std::memcpy(c.sessionSettings.options, ms + kMsOptions, 8);

  c.liveRequest = XOverlapped{};
  platform::xam::XSessionInfo info;
  std::memcpy(&info.session_id, &c.sessionInfo.sessionId, sizeof info.session_id);
  info.host_address = c.sessionInfo.hostAddress;
  info.key_exchange_key = c.sessionInfo.keyExchangeKey;
  const uint32_t r = Sessions(c).CreateOnlineSession(flags, c.ownerUser, c.maxPublicSlots, c.maxPrivateSlots,
                                                     &c.sessionNonce, &info, &c.liveRequest, &c.liveSession);
  if (!Issued(r)) return LastError(c);
  c.sessionInfo.sessionId = info.session_id;
  c.sessionInfo.hostAddress = info.host_address;
  c.sessionInfo.keyExchangeKey = info.key_exchange_key;
  // System link has no service to watch, and a lookup already outstanding is kept, because a
  // second one would overwrite its record.
  if (!SystemLink(c) && c.serviceQosPending == 0) {
    if (QosProbeService(c) != 0) {
      c.matchStep = 2;
      return kEFail;
    }
    c.serviceQosPending = 1;
  }
  c.matchStep = 2;
  return 0;
}

int32_t CreateLiveSessionThunk(MatchSessionCore& c) { return CreateLiveSession(c, c.isHost); }

// Does nothing and reports success on system link or while a lookup is outstanding, so each step
// of the session can call it without keeping count.
int32_t LookupQosService(MatchSessionCore& c) {
  if (SystemLink(c) || c.serviceQosPending != 0) return 0;
  if (QosProbeService(c) != 0) return kEFail;
  c.serviceQosPending = 1;
  return 0;
}

// Returns 0 only when a lookup finished without reaching the service. Nothing outstanding, still
// running and reached all return 1, so 1 alone does not prove the service was contacted.
uint8_t PollQosService(MatchSessionCore& c) {
  if (c.serviceQosPending == 0) return 1;
  const platform::net::XnQos* record = c.serviceQos.record;
  // A record without entries reads as flags 0, which counts as not complete yet.
  const uint8_t flags = record->count > 0 ? record->entries[0].flags : 0;
  if ((flags & platform::net::kQosInfoComplete) == 0) return 1;
  const bool contacted = (flags & platform::net::kQosInfoContacted) != 0;
  // The flags were copied out above because the record must not be read after this release.
  ReleaseQosResults(c, c.serviceQos);
  if (!contacted) {
    c.serviceQosPending = 0;
    return 0;
  }
  // A reached service is probed again at once, so the watch goes on. If the new probe cannot
  // start, pending drops to 0 and a later LookupQosService may try again.
  if (QosProbeService(c) != 0) c.serviceQosPending = 0;
  return 1;
}

// Registers in two calls: the first has no buffer and only asks for the size, the second fills a
// buffer of that size. The buffer stays with the core in arbitrationResults, and the step becomes
// 7 once the second call is issued, whatever the lookup returns.
int32_t RegisterArbitration(MatchSessionCore& c) {
  // A registration of this session before: its buffer goes first.
  if (c.arbitrationResults != 0) {
    memory::OperatorDelete(c.arbitrationResults);
    c.arbitrationResults = 0;
  }
  uint32_t size = 0;
  uint32_t r = Sessions(c).RegisterOnlineArbitration(c.liveSession, 0, c.sessionNonce, &size, nullptr, nullptr);
  // The size query is expected to fail with the insufficient-buffer code; even plain success is
  // refused here, as it leaves no size to allocate.
  if (r != kErrorInsufficientBuffer || size == 0) return kEFail;
  c.arbitrationResults = memory::OperatorNew(size);
  c.liveRequest = XOverlapped{};
  r = Sessions(c).RegisterOnlineArbitration(c.liveSession, 0, c.sessionNonce, &size,
                                            memory::HostPointer(c.arbitrationResults), &c.liveRequest);
  if (!Issued(r)) return LastError(c);
  const int32_t q = LookupQosService(c);
  c.matchStep = 7;
  return q;
}

// Starts without an overlapped record, so only immediate success moves the step to 10.
int32_t StartLiveSession(MatchSessionCore& c) {
  const uint32_t r = Sessions(c).StartOnlineSession(c.liveSession, 0, nullptr);
  if (r != kErrorSuccess) return LastError(c);
  c.matchStep = 10;
  if (c.isHost != 0) {
    // A host that is already listening switches to the silent flag and the match rate; one that is
    // not starts listening with the answer flag. A failed listen does not fail the start, and
    // qosListening is raised only on success because the deletes use it to decide whether to
    // release.
    const int32_t l = c.qosListening != 0 ? ListenForQosProbes(c, kQosMatchBitsPerSecond, kQosListenSilent)
                                          : ListenForQosProbes(c, kQosAnswerBitsPerSecond, kQosListenAnswer);
    if (l == 0) c.qosListening = 1;
  }
  return 0;
}

int32_t EndLiveSessionCall(MatchSessionCore& c) {
  c.liveRequest = XOverlapped{};
  const uint32_t r = Sessions(c).EndOnlineSession(c.liveSession, &c.liveRequest);
  if (!Issued(r)) return LastError(c);
  // From here on TakeRoster only marks departing peers as kept and no longer removes them.
  c.sessionEnding = 1;
  return LookupQosService(c);
}

// The views point at property arrays inside the core, not on the stack, because the write may
// still be pending after the return. The arrays must not be refilled until that write has
// finished.
int32_t WriteLiveSessionStats(MatchSessionCore& c, PeerNode& node) {
  const PeerDescription& peer = node.entry;
  c.skillProperties[0] = Property32(kStatsPropertyScore, peer.score);
  // Folds the 64-bit id by xor of its halves: high 5 and low 3 give 6.
  c.skillProperties[1] = Property32(kStatsPropertyXuidHash,
                                    static_cast<uint32_t>(peer.xuid >> 32) ^ static_cast<uint32_t>(peer.xuid));
  c.statsViews[0] = {kStatsViewScore, 2, c.skillProperties};
  uint32_t views = 1;
  if (c.matchSettings[kMsRanked] != 0) {
    platform::xam::XUserProperty rank;
    rank.id = kStatsPropertyRank;
    rank.type = platform::xam::kPropertyInt64;
    // Negative rank values are written as 0.
    rank.value.i64 = peer.counters.rankValue > 0 ? peer.counters.rankValue : 0;
    c.rankProperties[0] = rank;
    c.rankProperties[1] = Property32(kStatsPropertyTier, peer.counters.tier);
    c.rankProperties[2] = Property32(kStatsPropertyTotal, peer.counters.total);
    c.rankProperties[3] = Property32(kStatsPropertyQuality, ComputeQualityPercent(peer.counters));
    c.statsViews[1] = {kStatsViewRank, 4, c.rankProperties};
    views = 2;
  }
  c.statsRequest = XOverlapped{};
  const uint32_t r = Sessions(c).WriteOnlineSessionStats(c.liveSession, peer.xuid, views, c.statsViews, &c.statsRequest);
  if (!Issued(r)) return LastError(c);
  const int32_t q = LookupQosService(c);
  // The core keeps a pointer to the list node, so the node has to outlive the pending write. The
  // flag set below also ends the special keeping of this peer by TakeRoster in steps 11 to 14.
  c.statsPeer = &node;
  c.statsPending = 1;
  node.entry.peerFlags |= kPeerRemove;
  return q;
}

int32_t AddPeerToLiveSession(MatchSessionCore& c, const PeerDescription& peer) {
  if (c.liveSession == kNoHandle) return 0;
  const uint64_t xuids[1] = {peer.xuid};
  const uint32_t private_slots[4] = {peer.privateSlot != 0 ? 1u : 0u, 0, 0, 0};
  // The player count comes from the peer's roster record: no more players join than a console
  // has pads, which is what the slot list holds.
  const uint32_t players = std::min<uint32_t>(peer.playerCount, std::size(private_slots));
  const uint32_t r = Sessions(c).JoinOnlineSessionRemote(c.liveSession, players, xuids, private_slots, nullptr);
  int32_t result = 0;
  if (r == kErrorSuccess) {
    // RemovePeerFromLiveSession tests the same linkIndex value before unregistering, so the field
    // must not change between join and leave or the talker stays registered.
    if (peer.linkIndex == 0xFFFFFFFFu) VoiceRegisterRemoteTalker(c.voice, peer.xuid);
  } else {
    result = LastError(c);
  }
  // Counts the peer even when the join failed, and the leave subtracts in the same way, so the two
  // balance as long as playerCount is the same at both.
  c.livePlayerCount += peer.playerCount;
  if (SystemLink(c)) SetLanBeaconPlayerCount(c.lanBeacon, c.livePlayerCount);
  return result;
}

int32_t RemovePeerFromLiveSession(MatchSessionCore& c, const PeerDescription& peer) {
  if (c.liveSession == kNoHandle) return 0;
  const uint64_t xuids[1] = {peer.xuid};
  // As many players leave as joined (the count the join took from the roster record).
  const uint32_t r = Sessions(c).LeaveOnlineSessionRemote(c.liveSession, std::min<uint32_t>(peer.playerCount, 4u), xuids, nullptr);
  int32_t result = 0;
  if (r == kErrorSuccess) {
    if (peer.linkIndex == 0xFFFFFFFFu) VoiceUnregisterRemoteTalker(c.voice, peer.xuid);
  } else {
    result = LastError(c);
  }
  c.livePlayerCount -= peer.playerCount;
  if (SystemLink(c)) SetLanBeaconPlayerCount(c.lanBeacon, c.livePlayerCount);
  return result;
}

// Needs this console's own node at the head of the peer list, since slot kind and player count
// come from it; an empty list gives kEFail.
int32_t AddLocalUserToLiveSession(MatchSessionCore& c) {
  if (c.liveSession == kNoHandle) return 0;
  const PeerNode* own = c.peerList.First();
  if (own == nullptr) return kEFail;
  const uint32_t users[1] = {c.ownerUser};
  const uint32_t private_slots[4] = {own->entry.privateSlot != 0 ? 1u : 0u, 0, 0, 0};
  const uint32_t r =
      Sessions(c).JoinOnlineSessionLocal(c.liveSession, own->entry.playerCount, users, private_slots, nullptr);
  if (r != kErrorSuccess) return LastError(c);
  VoiceRegisterLocalTalker(c.voice, c.ownerUser);
  return 0;
}

int32_t RemoveLocalUserFromLiveSession(MatchSessionCore& c) {
  if (c.liveSession == kNoHandle) return 0;
  const PeerNode* own = c.peerList.First();
  const uint32_t users[1] = {c.ownerUser};
  // An empty peer list still leaves, with a count of one player.
  const uint32_t r = Sessions(c).LeaveOnlineSessionLocal(c.liveSession, own != nullptr ? own->entry.playerCount : 1,
                                                         users, nullptr);
  return r == kErrorSuccess ? 0 : LastError(c);
}

// Issues the delete and returns; PollLiveSessionDelete finishes it. Step 20 is set first because
// that poll acts at no other step, and it falls back to 0 at once when there is no session.
int32_t DeleteLiveSession(MatchSessionCore& c) {
  c.matchStep = 20;
  if (c.qosListening != 0) {
    ListenForQosProbes(c, 0, kQosListenRelease);
    c.qosListening = 0;
  }
  if (c.liveSession == kNoHandle) {
    c.matchStep = 0;
    return 0;
  }
  c.deleteRequest = XOverlapped{};
  // Both give-up counters restart with the request: deletePolls for PollLiveSessionDelete,
  // waitPolls for WaitSessionRequest.
  c.deletePolls = 0;
  c.waitPolls = 0;
  const uint32_t r = Sessions(c).DeleteOnlineSession(c.liveSession, &c.deleteRequest);
  if (!Issued(r)) return LastError(c);
  return LookupQosService(c);
}

// Returns 1 while the delete is pending, 0 once it is finished or abandoned, and 0 without any
// change at a step other than 20.
int32_t PollLiveSessionDelete(MatchSessionCore& c) {
  if (c.matchStep != 20) return 0;
  if (c.deleteRequest.status != kErrorIoPending) {
    ReleaseServiceLookup(c);
    // The extended error is fetched but not looked at: a delete that failed also ends with step 0
    // and no handle.
    Requests(c).GetAsyncExtendedError(&c.deleteRequest);
    c.matchStep = 0;
    if (c.liveSession != kNoHandle) CloseSessionHandle(c.liveSession);
    c.liveSession = kNoHandle;
    return 0;
  }
  const bool give_up = ++c.deletePolls >= kRequestGiveUpPolls;
  // On link loss alone the request is left running, and only the poll limit cancels it. Either way
  // the handle moves to orphanSessionHandle, where WaitSessionRequest closes it later.
  if (c.linkLost != 0 || give_up) {
    if (give_up) {
      // A delete that never completes cannot hold the session: it is abandoned like one
      // whose owner lost the link.
      rex::log::Warning(kNetLog, "session: the delete of session {:#x} is still pending after {} polls; abandoned",
                        c.liveSession, c.deletePolls);
      Requests(c).CancelSystemRequest(&c.deleteRequest);
    }
    ReleaseServiceLookup(c);
    c.silentEnd = 0;
    if (c.liveSession != kNoHandle) c.orphanSessionHandle = c.liveSession;
    c.liveSession = kNoHandle;
    c.endReason = 6;
    return 0;
  }
  return 1;
}

// Returns 1 while the delete is pending. The count rises before the comparison, so the caller sees
// 1 for kRequestGiveUpPolls - 1 calls; the next one cancels, closes the orphan and returns 0.
int32_t WaitSessionRequest(MatchSessionCore& c) {
  if (c.deleteRequest.status == kErrorIoPending) {
    if (++c.waitPolls < kRequestGiveUpPolls) return 1;
    rex::log::Warning(kNetLog, "session: a delete still pending after {} polls is given up", c.waitPolls);
    Requests(c).CancelSystemRequest(&c.deleteRequest);
  }
  if (c.orphanSessionHandle != kNoHandle) {
    CloseSessionHandle(c.orphanSessionHandle);
    c.orphanSessionHandle = kNoHandle;
  }
  return 0;
}

// The direct way out: the delete gets no overlapped record and its result is ignored, so the
// handle is forgotten at once and PollLiveSessionDelete has nothing to finish.
int32_t DeleteLiveSessionQos(MatchSessionCore& c) {
  if (c.qosListening != 0) {
    ListenForQosProbes(c, 0, kQosListenRelease);
    c.qosListening = 0;
  }
  if (c.liveSession != kNoHandle) {
    Sessions(c).DeleteOnlineSession(c.liveSession, nullptr);
    CloseSessionHandle(c.liveSession);
    c.liveSession = kNoHandle;
  }
  c.matchStep = 0;
  return 0;
}

}  // namespace title::net
