// The peer list and the peer table: the local player's own node, its player information, the
// lookups by id and table position, and the small records built from them.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "rex/base/byte_order.h"
#include "title/memory/memory.h"
#include "title/net/matchmaking/matchmaking_constants.h"
#include "title/net/net_log.h"

namespace title::net {

namespace {

uint8_t Percent(uint32_t part, uint32_t total) {
  // A record that counts more of a kind than it has matches is inconsistent: it counts as all.
  part = std::min(part, total);
  // Ten or fewer matches give 0 even for a full score: 10 of 10 is 0, 11 of 11 is 100. This test
  // also keeps a zero total away from the division.
  if (total <= 10 || part == 0) return 0;
  if (part == total) return 100;
  const float value = static_cast<float>(part) / static_cast<float>(total) * kQualityFactor;
  // Truncated, then its low byte; values beyond the u32 range cannot come from u32 counts.
  if (!(value >= 0.0f) || value >= 4294967296.0f) return 0;
  return static_cast<uint8_t>(static_cast<uint32_t>(value) & 0xFF);
}

}  // namespace

// Writes 24 bytes, big-endian: four words at 0 to 15, the tier at 16, three raw bytes at 17 to 19
// and extra at 20. The second count comes before the first. UnpackCounters must keep the same
// offsets.
void PackCounters(const PlayerRecordCounters& r, uint32_t extra, uint8_t* out) {
  rex::StoreBe32(out, static_cast<uint32_t>(r.rankValue));
  rex::StoreBe32(out + 4, r.total);
  rex::StoreBe32(out + 8, r.secondCount);
  rex::StoreBe32(out + 12, r.firstCount);
  out[16] = r.tier;
  std::memcpy(out + 17, r.unused, 3);
  rex::StoreBe32(out + 20, extra);
}

// Either output may be null and is then skipped, but the input must hold 24 bytes if extra is
// wanted.
void UnpackCounters(const uint8_t* in, PlayerRecordCounters* r, uint32_t* extra) {
  if (r != nullptr) {
    r->rankValue = static_cast<int32_t>(rex::LoadBe32(in));
    r->total = rex::LoadBe32(in + 4);
    r->secondCount = rex::LoadBe32(in + 8);
    r->firstCount = rex::LoadBe32(in + 12);
    r->tier = in[16];
    std::memcpy(r->unused, in + 17, 3);
  }
  if (extra != nullptr) *extra = rex::LoadBe32(in + 20);
}

uint8_t ComputeQualityPercent(const PlayerRecordCounters& r) { return Percent(r.firstCount, r.total); }
uint8_t ComputeQualityPercentAlt(const PlayerRecordCounters& r) { return Percent(r.secondCount, r.total); }

// Fills 16 bytes; only the seed needs a byte order, as the rest are single bytes.
// UnpackSessionSettings reads the same layout back.
void PackSessionSettings(const SessionSettings& s, uint8_t* out) {
  rex::StoreBe32(out, s.seed);
  out[4] = s.gameMode;
  out[5] = s.flags;
  out[6] = s.reserved[0];
  out[7] = s.reserved[1];
  std::memcpy(out + 8, s.options, 8);
}

SessionSettings UnpackSessionSettings(const uint8_t* in) {
  SessionSettings s;
  s.seed = rex::LoadBe32(in);
  s.gameMode = in[4];
  s.flags = in[5];
  s.reserved[0] = in[6];
  s.reserved[1] = in[7];
  std::memcpy(s.options, in + 8, 8);
  return s;
}

// Returns the place counted from 1, with 0 for an id not in the table: with ids 10 and 11, id 11
// gives 2. Callers that index arrays subtract 1 first.
uint32_t FindPeerIndex(const MatchSessionCore& c, uint32_t peer_id) {
  // The table has two places, so a larger count must not carry the loop past ids.
  const uint32_t count = std::min<uint32_t>(c.peerTable.count, 2);
  for (uint32_t k = 0; k < count; ++k) {
    if (c.peerTable.ids[k] == peer_id) return k + 1;
  }
  return 0;
}

// Answers only whether the local player is seated, as 1 or 0; LocalSlot gives the place itself.
uint32_t FindPeerSlotInSession(const MatchSessionCore& c) {
  const auto* own = c.peerList.First();
  return own != nullptr && FindPeerIndex(c, own->entry.peerId) != 0 ? 1 : 0;
}

uint32_t LocalSlot(const MatchSessionCore& c) {
  const auto* own = c.peerList.First();
  return own != nullptr ? FindPeerIndex(c, own->entry.peerId) : 0;
}

PeerNode* FindNodeByAddress(MatchSessionCore& c, const XnAddr& address) {
  for (PeerNode* n = c.peerList.First(); n != nullptr; n = c.peerList.Next(n)) {
    if (std::memcmp(n->entry.address.bytes, address.bytes, sizeof address.bytes) == 0) return n;
  }
  return nullptr;
}

// Here k counts from 0, unlike the result of FindPeerIndex. A seated id whose node is no longer in
// the list gives null, so callers must check even for a valid k.
PeerNode* FindTablePeer(MatchSessionCore& c, uint32_t k) {
  if (k >= c.peerTable.count || k >= 2) return nullptr;
  for (PeerNode* n = c.peerList.First(); n != nullptr; n = c.peerList.Next(n)) {
    if (n->entry.peerId == c.peerTable.ids[k]) return n;
  }
  return nullptr;
}

// The host's record is the first node on the host and the second on a client, which relies on the
// local node being first in the list.
PeerDescription* GetHostPeerRecord(MatchSessionCore& c) {
  if (c.isHost != 0) return c.peerList.empty() ? nullptr : &c.peerList.First()->entry;
  return c.peerList.count() > 1 ? &c.peerList.At(1)->entry : nullptr;
}

// Called again each frame while the address is missing. A result of 0 therefore does not mean
// finished: localPeerGathered stays clear until the address has arrived. The first completed run
// picks between states 2 and 4; a later run joins the search result at searchCursor.
int32_t GatherLocalPlayerInfo(MatchSessionCore& c) {
  // Read before the flag is set further down, so the run that first completes still counts as the
  // first.
  const bool joining = c.localPeerGathered != 0;
  if (joining) {
    if (c.endReason != 0) {
      ChangeSessionState(c, 1);
      return 0;
    }
    // No valid pick, such as the cursor of -1 left by an earlier join, ends the session without an
    // error.
    if (c.searchCursor < 0 || static_cast<size_t>(c.searchCursor) >= c.searchResults.size()) {
      c.sessionDone = 1;
      return 0;
    }
  }
  // Emptied before the local node is appended, so that node is first; the lookups by First()
  // depend on this.
  c.peerList.Reset();
  const bool lan = c.matchSettings[kMsLan] != 0;
  const bool reachable = lan ? c.services().IsNetworkLinkUp() != 0 && c.services().TestProfileUserOnlineBit() != 0
                             : c.services().IsUserOnline() != 0;
  if (!reachable) {
    rex::log::Info(kNetLog, "session: this console cannot play {} now", lan ? "on the system link" : "online");
    return kEFail;
  }
  c.isHost = c.matchSettings[kMsHost] != 0 ? 1 : 0;
  c.inviteJoin = c.matchSettings[kMsInviteJoin] != 0 ? 1 : 0;

  // The console's own address: asked once per frame, for a bounded number of frames.
  PeerDescription own;
  const uint32_t status = c.platform().addressing->NetDll_DAzaGetTitleXnAddr(platform::net::kCallerTitle, &own.address);
  if (status == 0) {
    // The count rises before the comparison, so with a limit of 300 the first 299 misses return 0
    // and the 300th fails.
    if (++c.addressWaitFrames >= kAddressWaitLimitFrames) {
      rex::log::Warning(kNetLog, "session: no network address after {} frames", c.addressWaitFrames);
      return kEFail;
    }
    return 0;
  }
  c.addressWaitFrames = 0;

  auto& users = *c.platform().users;
  own.versionMagic = kVersionMagic;
  own.logonState = static_cast<uint8_t>(c.platform().sessions->GetOnlineLogonState());
  // Set only once the address is known, so frames spent waiting are not taken for a completed run.
  c.localPeerGathered = 1;
  own.peerId = own.peerIdCopy = c.nextPeerId++;
  own.userIndex = static_cast<uint8_t>(c.ownerUser);
  own.linkIndex = 0xFFFFFFFFu;
  users.QueryUserXuid(c.ownerUser, &own.xuid);
  char name[16] = {};
  users.QueryUserName(c.ownerUser, name, sizeof name);
  // The conversion below gets length -1 and reads up to the terminator, so one is forced in the
  // last place.
  name[15] = 0;
  platform::xam::MultiByteToWide(0, 0, name, -1, own.playerName, 16);
  own.playerName[15] = 0;
  own.countersStamp = 0;
  own.privateSlot = c.inviteJoin;
  own.counters = c.localRecord;
  own.countersExtra = c.localCountersExtra;
  own.team = c.localOptions[0];
  std::memcpy(own.teamOptions, c.localOptions + 1, 3);
  own.peerFlags = 0;
  own.tableFlags = 0;
  // The subtraction is unsigned: a slot count of 0 wraps to 0xFFFFFFFF.
  own.score = static_cast<uint32_t>(c.matchSettings[kMsSlotCount]) - 1u;
  own.playerCount = 1;
  c.livePlayerCount = 1;
  AppendPeerNode(c.peerList, own);

  if (!joining) {
    // State 2 creates a session and state 4 searches for one.
    uint32_t next = c.isHost != 0 ? 2 : 4;
    if (c.matchSettings[kMsQuickMatch] != 0) {
      if (c.matchSettings[kMsBackgroundSearch] == 0) {
        // A quick match without background search goes to the search even when this console is set
        // to host. With it, a host searches only when the draw is a multiple of 3: 3499211612
        // leaves 2, so it creates. For a client next is already 4 whatever is drawn.
        next = 4;
      } else if (memory::DrawRandomStream(0) % 3 == 0) {
        next = 4;
      }
    }
    ChangeSessionState(c, next);
    return 0;
  }
  // A later run: join the entry the search or the host's lobby picked.
  const SessionAdvert& entry = c.searchResults[static_cast<size_t>(c.searchCursor)];
  c.sessionInfo = entry.sessionInfo;
  c.maxPublicSlots = entry.publicSlots;
  c.maxPrivateSlots = entry.privateSlots;
  // The local node takes over the round trip times stored with the chosen entry.
  c.peerList.First()->entry.rttMin = entry.rttMin;
  c.peerList.First()->entry.rttMedian = entry.rttMedian;
  // entry refers into searchResults, so its fields are copied out before the search is reset and
  // must not be read afterwards.
  ResetMatchSearch(c);
  // Overrides the role taken from the match settings above, because this path joins someone else's
  // session.
  c.isHost = 0;
  c.searchCursor = -1;
  ChangeSessionState(c, 2);
  return 0;
}

// Sends once: kPeerInformed on the local node blocks repeats until something clears it. Without a
// live session or a local node it fails and sends nothing.
int32_t SendLocalPlayerInfo(MatchSessionCore& c) {
  if (c.liveSession == kNoHandle) return kEFail;
  PeerNode* own = c.peerList.First();
  if (own == nullptr || (own->entry.peerFlags & kPeerInformed) != 0) return kEFail;
  PlayerInfoMessage message;
  message.address = own->entry.address;
  const uint32_t k = FindPeerIndex(c, own->entry.peerId);
  if (k != 0) {
    message.playerSlot = static_cast<uint8_t>(k - 1);
    std::memcpy(message.info, c.localPlayerInfo, sizeof message.info);
    uint8_t status = 0;
    for (PeerNode* n = c.peerList.Next(own); n != nullptr; n = c.peerList.Next(n)) {
      // One other seated peer that is not connected is enough to raise 0x40; nodes outside the
      // table are ignored.
      if (FindPeerIndex(c, n->entry.peerId) != 0 && n->entry.connectStatus != platform::net::kConnectConnected) {
        status |= 0x40;
      }
    }
    // Byte 0 of the copied block is replaced by the status, whatever localPlayerInfo held there.
    message.info[0] = status;
  } else {
    // Slot 2 lies beyond the table's places 0 and 1 and marks a sender who is not seated.
    message.playerSlot = 2;
  }
  const int32_t r = SendSessionMessage(c, kTargetConsoles, message, 1, 0, nullptr);
  if (r >= 0) {
    // Reached even if a single packet failed, since SendSessionMessage drops those results. Only a
    // client without a host gets a negative result, and it may try again.
    own->entry.peerFlags |= kPeerInformed;
    // The fan-out skips the host's own node, so the host stores its own block here.
    if (c.isHost != 0 && message.playerSlot < 2) std::memcpy(c.slotData[message.playerSlot], message.info, kSlotDataBytes);
  }
  ReleaseMessage(message);
  return r;
}

// Outputs may be null and are then skipped; nothing is written when the place has no node. state
// needs 28 bytes: 24 of counters, the team and three team options.
uint32_t BuildPeerSummary(MatchSessionCore& c, uint32_t k, uint8_t* state, uint64_t* xuid, char16_t* name,
                          uint32_t capacity, uint8_t* is_own) {
  PeerNode* n = FindTablePeer(c, k);
  if (n == nullptr) return 0;
  if (state != nullptr) {
    PackCounters(n->entry.counters, n->entry.countersExtra, state);
    state[24] = n->entry.team;
    std::memcpy(state + 25, n->entry.teamOptions, 3);
  }
  if (xuid != nullptr) *xuid = n->entry.xuid;
  if (name != nullptr && capacity != 0) {
    uint32_t i = 0;
    // One unit is kept for the terminator: a capacity of 4 turns Bobby into Bob. At most 16 units
    // are copied, whatever the capacity.
    for (; i + 1 < capacity && i < 16 && n->entry.playerName[i] != 0; ++i) name[i] = n->entry.playerName[i];
    name[i] = 0;
  }
  if (is_own != nullptr) *is_own = n == c.peerList.First() ? 1 : 0;
  return 1;
}

uint32_t SetPeerByTableIndex(MatchSessionCore& c, uint32_t k, const uint8_t* counter_bytes,
                             const uint32_t* table_flags, const uint32_t* score) {
  PeerNode* n = FindTablePeer(c, k);
  if (n == nullptr) return 0;
  if (counter_bytes != nullptr) UnpackCounters(counter_bytes, &n->entry.counters, &n->entry.countersExtra);
  if (table_flags != nullptr) n->entry.tableFlags = *table_flags;
  if (score != nullptr) n->entry.score = *score;
  return 1;
}

// The two maxima are taken separately and may come from different peers. Nodes outside the table
// do not count, and with nobody seated both are 0.
uint32_t GetMaxPeerRoundTrip(MatchSessionCore& c, uint32_t* out_min, uint32_t* out_median) {
  uint32_t a = 0, b = 0;
  for (PeerNode* n = c.peerList.First(); n != nullptr; n = c.peerList.Next(n)) {
    if (FindPeerIndex(c, n->entry.peerId) == 0) continue;
    a = std::max<uint32_t>(a, n->entry.rttMin);
    b = std::max<uint32_t>(b, n->entry.rttMedian);
  }
  if (out_min != nullptr) *out_min = a;
  if (out_median != nullptr) *out_median = b;
  return 1;
}

// Needs the flag on each node, the local one included; an empty list gives 1.
uint32_t GetPeerStateFlag(MatchSessionCore& c) {
  for (PeerNode* n = c.peerList.First(); n != nullptr; n = c.peerList.Next(n)) {
    if ((n->entry.peerFlags & kPeerInformed) == 0) return 0;
  }
  return 1;
}

uint32_t IsRankedOnlineMatch(const MatchSessionCore& c) {
  return c.matchSettings[kMsLan] == 0 && c.matchSettings[kMsRanked] != 0 && c.sessionSettings.gameMode == 0 ? 1 : 0;
}

int32_t DropPeer(MatchSessionCore& c) {
  if (c.peerList.count() > 1) {
    PeerNode* n = c.peerList.Next(c.peerList.First());
    while (n != nullptr) {
      if (n->entry.connection != 0) {
        PeerLinkDisconnect(c, n->entry.connection);
        // The cast brings the complement, which is promoted to int, back to the width of the
        // flags.
        n->entry.peerFlags &= static_cast<uint8_t>(~kPeerLeftKept);
        n = c.peerList.Next(n);
        continue;
      }
      // Must come before the erase, as it reads the entry inside the node.
      RemovePeerFromLiveSession(c, n->entry);
      ListLinks* next = ErasePeerNode(c.peerList, n);
      // The sentinel is only a pair of links, not a PeerNode, so it becomes null before the cast.
      n = next == c.peerList.sentinel() ? nullptr : static_cast<PeerNode*>(next);
    }
  }
  // The timer and step 19 are set even when there was no remote to drop.
  c.stepTimer = kPeerDropFrames;
  c.matchStep = 19;
  return 0;
}

// Writes bytes 0 to 3 and 5 of the record; the others keep what the caller had there.
void FillSlotStatus(MatchSessionCore& c, uint8_t* record) {
  if (record == nullptr) return;
  rex::StoreBe32(record, memory::DrawRandomStream(0));
  record[5] = 0;
  if (c.peerTable.count != c.livePlayerCount) record[5] = 0x40;
  const uint32_t count = std::min<uint32_t>(c.peerTable.count, 2);
  for (uint32_t k = 0; k < count; ++k) {
    // Bit 0x40 in a slot's first byte is the status that SendLocalPlayerInfo puts there for a
    // missing connection. With a player count mismatch as well, byte 5 becomes 0xC0.
    if ((c.slotData[k][0] & 0x40) != 0) record[5] |= 0x80;
  }
}

}  // namespace title::net
