// The session search: on the LAN through the beacon, on Live by the match parameters or by the
// session id of an accepted invite; the round trips to the found hosts from the host latency
// cache or one QoS lookup of them all; and the pick of one found session.
//
// The platform's result buffer is read through bounds checks: a count, offset or text that
// does not lie inside the buffer ends the reading of that result (logged).
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "title/memory/memory.h"
#include "title/net/matchmaking/matchmaking_constants.h"
#include "title/net/net_log.h"

namespace title::net {

namespace {

using platform::xam::kErrorInsufficientBuffer;
using platform::xam::kErrorIoPending;
using platform::xam::kErrorSuccess;
using platform::xam::XSessionSearchResult;
using platform::xam::XUserContext;
using platform::xam::XUserProperty;

RateLimitedLog g_search_log;

// The platform is asked for 25 results although at most kMaxListed are shown, which leaves
// PumpLiveSearch something to filter and rank.
constexpr uint32_t kSearchResultsWanted = 25;
constexpr uint32_t kMaxListed = 6;
constexpr uint32_t kProbesPerTarget = 8;
constexpr uint32_t kPropertyHostXuid = 0x20008107;
constexpr uint32_t kPropertyHostName = 0x40008109;
constexpr uint32_t kPropertySearchVersion = 0x10000006;

// An overlapped request may finish at once or stay pending. Both count as issued, and in both
// cases the outcome is read later from liveRequest.
bool Issued(uint32_t r) { return r == kErrorSuccess || r == kErrorIoPending; }

// A bounds-checked view of the platform's result buffer.
struct ResultBuffer {
  const uint8_t* bytes = nullptr;
  uint32_t size = 0;
  // Subtracting only after offset <= size is known keeps the test from wrapping: with size 100,
  // offset 90 and count 20, 20 <= 10 fails. The 64-bit parameters let callers pass products of
  // 32-bit counts without overflow.
  bool Has(uint64_t offset, uint64_t count) const { return offset <= size && count <= size - offset; }
};

// The properties and contexts of one result, copied out of the buffer.
struct ReadResult {
  XSessionSearchResult record;
  std::vector<XUserProperty> properties;
  std::vector<XUserContext> contexts;
  std::u16string hostName;
  // Unlike the copied fields this is borrowed: it dangles as soon as c.searchBuffer is freed or
  // replaced.
  const uint8_t* info = nullptr;  // the 60 bytes of session information inside the buffer
};

// Reads a result count and the offset of the first record, then each record with its properties
// and contexts. On a bad bound it returns false but leaves the results already read in out, so a
// damaged tail costs only the tail.
bool ReadResults(const ResultBuffer& buffer, std::vector<ReadResult>* out) {
  if (!buffer.Has(0, 8)) return false;
  uint32_t count = 0, offset = 0;
  std::memcpy(&count, buffer.bytes, 4);
  std::memcpy(&offset, buffer.bytes + 4, 4);
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t at = static_cast<uint64_t>(offset) + uint64_t{i} * sizeof(XSessionSearchResult);
    if (!buffer.Has(at, sizeof(XSessionSearchResult))) {
      g_search_log.Debug("search results: result {} of {} outside the buffer", i, count);
      return false;
    }
    ReadResult r;
    std::memcpy(&r.record, buffer.bytes + at, sizeof r.record);
    // The session information sits at the start of the record, so the record's own address serves
    // for it.
    r.info = buffer.bytes + at;
    const uint64_t props = r.record.properties_offset;
    const uint64_t ctxs = r.record.contexts_offset;
    if (!buffer.Has(props, uint64_t{r.record.property_count} * sizeof(XUserProperty)) ||
        !buffer.Has(ctxs, uint64_t{r.record.context_count} * sizeof(XUserContext))) {
      g_search_log.Debug("search results: the properties of result {} lie outside the buffer", i);
      return false;
    }
    r.properties.resize(r.record.property_count);
    if (!r.properties.empty()) std::memcpy(r.properties.data(), buffer.bytes + props, r.properties.size() * sizeof(XUserProperty));
    r.contexts.resize(r.record.context_count);
    if (!r.contexts.empty()) std::memcpy(r.contexts.data(), buffer.bytes + ctxs, r.contexts.size() * sizeof(XUserContext));
    for (const XUserProperty& p : r.properties) {
      if (p.id != kPropertyHostName || p.type != platform::xam::kPropertyText) continue;
      // The text size is in bytes and is halved to UTF-16 units; a size of 9 gives 4 units and
      // ignores the odd byte.
      const uint32_t units = p.value.text.size / 2;
      // A name outside the buffer skips only the name; the result is still kept, with hostName
      // empty.
      if (!buffer.Has(p.value.text.offset, uint64_t{units} * 2)) continue;
      r.hostName.clear();
      for (uint32_t k = 0; k < units; ++k) {
        char16_t u;
        std::memcpy(&u, buffer.bytes + p.value.text.offset + 2 * k, 2);
        if (u == 0) break;
        r.hostName.push_back(u);
      }
    }
    out->push_back(std::move(r));
  }
  return true;
}

// Returns 0 when the property is absent, so a caller that must tell absent from a stored 0 passes
// found. If an id occurs twice, the last value wins.
uint32_t Property32(const ReadResult& r, uint32_t id, bool* found = nullptr) {
  uint32_t v = 0;
  bool any = false;
  for (const XUserProperty& p : r.properties) {
    if (p.id == id) {
      v = static_cast<uint32_t>(p.value.i32);
      any = true;
    }
  }
  if (found != nullptr) *found = any;
  return v;
}

// Selects the list by the LAN setting, so picks and cursor work the same for both kinds of search.
// It returns a reference to the live list, which must not be used after that list is cleared.
const std::vector<SessionAdvert>& CandidateList(MatchSessionCore& c) {
  return c.matchSettings[kMsLan] != 0 ? c.lanBeacon.results : c.searchResults;
}

// Stays false when no lookup was started, which is the case when every listed host had cached
// times.
bool LookupRunning(const MatchSessionCore& c) { return c.qosLookupActive != 0 && c.qosLookupDone == 0; }

// The sort is stable, so entries with equal times, and those still unsettled, keep their earlier
// ranking order.
void SortByLatency(std::vector<SessionAdvert>& list) {
  std::stable_sort(list.begin(), list.end(), CompareSearchResults);
}

// Takes entry `index` of the candidate list: its session goes to the join (state 2).
int32_t TakeEntry(MatchSessionCore& c, int32_t index, int32_t result) {
  const std::vector<SessionAdvert>& list = CandidateList(c);
  if (index < 0 || static_cast<size_t>(index) >= list.size()) return result;
  // Copied by value because the list it comes from is cleared further down, while its fields are
  // still needed here.
  const SessionAdvert entry = list[static_cast<size_t>(index)];
  c.searchCursor = index;
  c.sessionInfo = entry.sessionInfo;
  c.maxPublicSlots = entry.publicSlots;
  c.maxPrivateSlots = entry.privateSlots;
  // The measured times move into the local player's own peer entry. With an empty peer list they
  // are dropped.
  if (PeerNode* own = c.peerList.First(); own != nullptr) {
    own->entry.rttMin = entry.rttMin;
    own->entry.rttMedian = entry.rttMedian;
  }
  if (c.matchSettings[kMsLan] != 0) ClearBeaconResults(c.lanBeacon);
  ResetMatchSearch(c);
  c.searchCursor = -1;
  c.hooks().NotifySelectionChanged(c);
  c.isHost = 0;
  // The state changes last, so that state 2 is entered with sessionInfo, the slot counts and
  // isHost already set for joining.
  ChangeSessionState(c, 2);
  return result;
}

// Ends a search that found nothing usable. A console with isHost set goes back to state 2 and on
// to hosting; any other leaves the search with end reason 7, set before the pop so that it is in
// place when the state below resumes.
int32_t GiveUp(MatchSessionCore& c, int32_t result) {
  if (c.isHost != 0) {
    c.hooks().NotifySelectionChanged(c);
    PopSessionState(c, 2);
  } else {
    c.hooks().NotifyLobbyChanged(c);
    c.hooks().NotifySelectionChanged(c);
    c.endReason = 7;
    PopSessionState(c, kResumeBelow);
  }
  return result;
}

// Replaces the search buffer, freeing the previous one first. searchBuffer and searchBufferSize
// change together, so after a failed allocation both are 0 and PumpLiveSearch skips the reading.
int32_t AllocateSearchBuffer(MatchSessionCore& c, uint32_t size) {
  if (size == 0) return kEFail;
  if (c.searchBuffer != 0) memory::OperatorDelete(c.searchBuffer);
  c.searchBuffer = memory::OperatorNewNothrow(size);
  c.searchBufferSize = c.searchBuffer != 0 ? size : 0;
  return c.searchBuffer != 0 ? 0 : kEFail;
}

}  // namespace

// Orders settled entries by median and puts unsettled ones behind them. A host without an answer
// is settled at 0xFFFF, so medians 30, 0xFFFF and an unsettled entry sort in that order. Two
// unsettled entries compare equal, which keeps the ordering valid for std::stable_sort.
bool CompareSearchResults(const SessionAdvert& a, const SessionAdvert& b) {
  if (a.latencySettled == 0) return false;
  if (b.latencySettled == 0) return true;
  return a.rttMedian < b.rttMedian;
}

// Calls the platform twice: first without a buffer to learn the size needed, then overlapped with
// the buffer and the full set of parameters. A return of 0 means only that the search is under
// way; PumpLiveSearch collects the results.
int32_t SearchLiveSessions(MatchSessionCore& c) {
  auto& sessions = *c.platform().sessions;
  uint32_t size = 0;
  uint32_t r = sessions.SearchOnlineSessions(0, c.ownerUser, kSearchResultsWanted, 1, 0, 0, nullptr, nullptr, &size,
                                             nullptr, nullptr);
  // The sizing call is expected to fail with this one code. Anything else, even success, gives no
  // usable size.
  if (r != kErrorInsufficientBuffer || size == 0) return kEFail;
  if (AllocateSearchBuffer(c, size) < 0) return kEFail;
  const uint8_t* ms = c.matchSettings;
  auto prop = [](uint32_t id, uint32_t value) {
    XUserProperty p;
    p.id = id;
    p.type = platform::xam::kPropertyInt32;
    p.value.i32 = static_cast<int32_t>(value);
    return p;
  };
  c.searchProperties[0] = prop(kPropertySearchVersion, kVersionMagic);
  // Each option takes two neighbouring slots, B value first: k = 0 fills 1 and 2, k = 4 fills 9
  // and 10. Slots 11 to 14 follow below, so the layout and the count of 15 passed to the search
  // must change together.
  for (uint32_t k = 0; k < 5; ++k) {
    c.searchProperties[1 + 2 * k] = prop(kPropertyOptions[k] + 1, ms[kMsSearchValuesB + k]);
    c.searchProperties[2 + 2 * k] = prop(kPropertyOptions[k] + 2, ms[kMsSearchValuesA + k]);
  }
  // The sixth option is a switch rather than a value: when set, the game region is searched for,
  // otherwise 0, and both slots get the same number.
  const uint32_t flags = ms[kMsSearchValuesA + 5] != 0 ? c.services().GetGameRegion() : 0;
  c.searchProperties[11] = prop(kPropertyOptions[5] + 1, flags);
  c.searchProperties[12] = prop(kPropertyOptions[5] + 2, flags);
  c.searchProperties[13] = prop(kPropertyRankWord + 1, 0x7FFFFFFF);
  // Stored through a signed 32-bit field, 0x80000000 is the lowest value and 0x7FFFFFFF above the
  // highest, so the pair spans the whole signed range.
  c.searchProperties[14] = prop(kPropertyRankWord + 2, 0x80000000u);
  c.searchContexts[0] = {kContextRankedOff, ms[kMsRanked] == 0 ? 1u : 0u};
  c.searchContexts[1] = {kContextGameModeId, ms[kMsGameMode]};
  // The request block, like the property and context arrays, lives in the core because the
  // platform may still use it after this function returns.
  c.liveRequest = XOverlapped{};
  r = sessions.SearchOnlineSessions(0, c.ownerUser, kSearchResultsWanted, 1, 15, 2, c.searchProperties,
                                    c.searchContexts, &size, memory::HostPointer(c.searchBuffer), &c.liveRequest);
  // Nothing was started, so the error is asked for without the request block.
  if (!Issued(r)) return c.platform().requests->GetAsyncExtendedError(nullptr);
  // Raised only once the request is issued, since PumpLiveSearch waits on liveRequest for as long
  // as this is set.
  c.searchPending = 1;
  c.hooks().NotifyWaitStarted(c);
  c.hooks().NotifyListSearchIssued(c);
  return 0;
}

// Searches for the one session an invite names, with the same sizing call and overlapped call as
// SearchLiveSessions. The invite is taken before anything else can fail, so a later failure does
// not leave it for another try.
int32_t SearchSessionFromInvite(MatchSessionCore& c) {
  uint8_t invite[84] = {};
  if (c.services().TakePendingInvite(invite) == 0) return kEFail;
  XnKid id;
  // The 8-byte session id lies at byte 20 of the 84-byte invite.
  std::memcpy(id.bytes, invite + 20, 8);
  auto& sessions = *c.platform().sessions;
  uint32_t size = 0;
  uint32_t r = sessions.SearchOnlineSessionById(&id, c.ownerUser, &size, nullptr, nullptr);
  if (r != kErrorInsufficientBuffer || size == 0) return kEFail;
  if (AllocateSearchBuffer(c, size) < 0) return kEFail;
  c.liveRequest = XOverlapped{};
  r = sessions.SearchOnlineSessionById(&id, c.ownerUser, &size, memory::HostPointer(c.searchBuffer), &c.liveRequest);
  if (!Issued(r)) return c.platform().requests->GetAsyncExtendedError(nullptr);
  c.searchPending = 1;
  c.hooks().NotifyWaitStarted(c);
  return 0;
}

// Writes the times of lookup target i into its advert and returns 1 only if that settled an entry.
// The advert is found by host XUID, not by index, because sorting may have moved it. If two
// adverts share a XUID, the first takes the times and the second target changes nothing.
uint8_t ApplyQosResult(MatchSessionCore& c, uint32_t i) {
  const platform::net::XnQos* q = c.qosResults.record;
  if (c.qosLookupActive == 0 || i >= q->count || i >= platform::net::kMaxQosTargets || c.searchResults.empty()) return 0;
  auto entry = std::find_if(c.searchResults.begin(), c.searchResults.end(),
                            [&](const SessionAdvert& a) { return a.hostXuid == c.qosTargetXuids[i]; });
  // ApplyQosPass starts from target 0 every time, so entries settled in an earlier pass must be
  // left alone here.
  if (entry == c.searchResults.end() || entry->latencySettled != 0) return 0;
  entry->rttMin = q->entries[i].rtt_min_ms;
  entry->rttMedian = q->entries[i].rtt_median_ms;
  entry->latencySettled = 1;
  const uint16_t values[2] = {entry->rttMin, entry->rttMedian};
  // The hook is called even when the host gave no answer; whether such times are kept is up to the
  // hook.
  c.hooks().StoreHostLatency(c, entry->hostXuid, values);
  return 1;
}

// Applies the completed QoS entries in target order (one still running holds the later ones).
void ApplyQosPass(MatchSessionCore& c) {
  if (c.qosLookupActive == 0) return;
  // Recounted from zero because each pass goes through the targets again; adding to the old count
  // would count a silent host once per update.
  c.unreachableCount = 0;
  const platform::net::XnQos* q = c.qosResults.record;
  const uint32_t count = std::min<uint32_t>(q->count, platform::net::kMaxQosTargets);
  for (uint32_t i = 0; i < count; ++i) {
    if ((q->entries[i].flags & platform::net::kQosInfoComplete) == 0) break;
    if (q->entries[i].rtt_median_ms == platform::net::kQosNoAnswer) ++c.unreachableCount;
    // Only a quick match sorts. Otherwise the list is on show, and reordering it would move
    // entries under the player's cursor.
    if (ApplyQosResult(c, i) == 1 && c.matchSettings[kMsQuickMatch] != 0) SortByLatency(c.searchResults);
  }
  // The lookup is done when the platform has no probe pending, independent of how far the loop
  // above came.
  if (q->pending == 0) c.qosLookupDone = 1;
}

// Drives the Live search one step per call: 1 while the request runs, a negative code on failure,
// 0 otherwise. In the call that sees the request complete, it reads, filters and ranks the
// results, builds searchResults and starts one QoS lookup for the hosts without cached times.
// Later calls only apply lookup results.
int32_t PumpLiveSearch(MatchSessionCore& c) {
  if (c.searchPending == 0) {
    if (c.qosLookupActive != 0) ApplyQosPass(c);
    return 0;
  }
  if (c.liveRequest.status == kErrorIoPending) return 1;
  // Cleared before the result is checked, so that a failed search is reported once and not
  // processed again on the next call.
  c.searchPending = 0;
  int32_t r = c.platform().requests->GetAsyncExtendedError(&c.liveRequest);
  if (r < 0) return r;

  std::vector<ReadResult> found;
  if (c.searchBuffer != 0) ReadResults({memory::HostPointer(c.searchBuffer), c.searchBufferSize}, &found);
  std::vector<std::pair<uint32_t, size_t>> ranked;
  for (size_t i = 0; i < found.size(); ++i) {
    const ReadResult& f = found[i];
    const auto& rec = f.record;
    // While a live session is held, the search can return that same session; its id is compared
    // with the first 8 bytes of the result.
    if (c.liveSession != kNoHandle && std::memcmp(f.info, c.sessionInfo.sessionId.bytes, 8) == 0) continue;
    // Sessions with nobody in them and, on the next line, sessions without an open slot are
    // dropped before ranking, so they take none of the listed places.
    if (rec.filled_private_slots + rec.filled_public_slots == 0) continue;
    if (rec.open_private_slots + rec.open_public_slots == 0) continue;
    bool has_rank = false;
    uint32_t rank_word = Property32(f, kPropertyRankWord, &has_rank);
    // A missing rank word is passed as null, so the hook can tell it from a rank of 0.
    const uint32_t key = c.hooks().RankSearchResult(c, has_rank ? &rank_word : nullptr);
    ranked.emplace_back(key, i);
  }
  // Lower keys come first, and equal keys keep the order the platform returned.
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  const PeerNode* own = c.peerList.First();
  for (const auto& [key, index] : ranked) {
    const ReadResult& f = found[index];
    SessionAdvert a;
    for (const XUserProperty& p : f.properties) {
      const uint8_t low = static_cast<uint8_t>(p.value.i32);
      if (p.id == kPropertyOptions[0]) {
        a.options[0] = low;
        // The option holds the player slots less two: a stored 3 means 5 slots.
        a.playerSlots = static_cast<uint32_t>(low) + 2;
      }
      for (uint32_t k = 1; k < 6; ++k) {
        if (p.id == kPropertyOptions[k]) a.options[k] = low;
      }
      if (p.id == kPropertyRankWord) a.rankWord = static_cast<uint32_t>(p.value.i32);
      if (p.id == kPropertyHostXuid) a.hostXuid = static_cast<uint64_t>(p.value.i64);
    }
    // A host name of 16 characters or more does not fit: it reads as empty.
    if (f.hostName.size() < kHostNameUnits) std::copy(f.hostName.begin(), f.hostName.end(), a.hostName);
    for (const XUserContext& x : f.contexts) {
      if (x.id == kContextGameModeId) a.gameMode = x.value;
    }
    // Sessions hosted under the local player's own name are skipped. This happens before the
    // append, so they do not count towards kMaxListed.
    if (own != nullptr && std::u16string(a.hostName) == std::u16string(own->entry.playerName)) continue;
    a.sessionInfo = UnpackSessionInfo(f.info);
    a.publicSlots = f.record.open_public_slots + f.record.filled_public_slots;
    a.privateSlots = f.record.open_private_slots + f.record.filled_private_slots;
    a.filledSlots = f.record.filled_private_slots + f.record.filled_public_slots;
    a.receivedAt = 0;
    // The default is settled without an answer. It remains only for a host that has no cached
    // times and finds the target table full, so such an entry does not stay waiting for a
    // measurement nobody makes.
    a.rttMin = a.rttMedian = platform::net::kQosNoAnswer;
    a.latencySettled = 1;
    uint16_t cached[2] = {};
    if (c.hooks().LookupHostLatency(c, a.hostXuid, cached) != 0) {
      a.rttMin = cached[0];
      a.rttMedian = cached[1];
    } else if (c.qosTargetCount < platform::net::kMaxQosTargets) {
      a.latencySettled = 0;
      const uint32_t n = c.qosTargetCount++;
      // The address, id and key handed to the lookup point straight into the search buffer, which
      // must therefore stay allocated until the lookup call returns.
      const auto* info = reinterpret_cast<const platform::xam::XSessionInfo*>(f.info);
      c.qosTargetXuids[n] = a.hostXuid;
      c.qosTargetAddresses[n] = &info->host_address;
      c.qosTargetSessionIds[n] = &info->session_id;
      c.qosTargetKeys[n] = &info->key_exchange_key;
    }
    AppendAdvert(c.searchResults, a);
    if (c.searchResults.size() >= kMaxListed) break;
  }

  // With no targets qosLookupActive is not raised, so LookupRunning is false and the next update
  // can pick at once.
  if (c.qosTargetCount > 0) {
    const int32_t q = c.platform().addressing->NetDll_DAzaQosLookup(
        platform::net::kCallerTitle, c.qosTargetCount, c.qosTargetAddresses, c.qosTargetSessionIds, c.qosTargetKeys,
        0, nullptr, nullptr, kProbesPerTarget, kQosAnswerBitsPerSecond, 0, 0, &c.qosResults.record);
    if (q != 0) {
      // The record pointer goes back to the placeholder, so code that reads it after a failed
      // lookup still has a valid object.
      c.qosResults.record = &c.qosResults.placeholder;
      r = kEFail;
    } else {
      // The pointers into the search buffer are dropped once the lookup has started. The XUIDs
      // stay, as ApplyQosResult needs them to match answers to adverts.
      std::fill(std::begin(c.qosTargetAddresses), std::end(c.qosTargetAddresses), nullptr);
      std::fill(std::begin(c.qosTargetSessionIds), std::end(c.qosTargetSessionIds), nullptr);
      std::fill(std::begin(c.qosTargetKeys), std::end(c.qosTargetKeys), nullptr);
      c.qosLookupActive = 1;
      c.qosLookupDone = 0;
    }
  }
  return r;
}

// Starts one of three searches: LAN by beacon, else by invite, else by match parameters. LAN is
// tested first and so wins over an invite. matchStep becomes 1 only when the search really
// started, and the list is opened only where the player picks from it.
int32_t OnEnterSearchState(MatchSessionCore& c) {
  ResetMatchSearch(c);
  c.searchCursor = 0;
  int32_t r = 0;
  if (c.matchSettings[kMsLan] != 0) {
    r = StartBeaconSearch(c.lanBeacon);
    if (r < 0) return r;
    c.hooks().NotifySearchListOpen(c);
  } else if (c.inviteJoin != 0) {
    r = SearchSessionFromInvite(c);
  } else {
    r = SearchLiveSessions(c);
    if (r < 0) return r;
    if (c.matchSettings[kMsQuickMatch] == 0) c.hooks().NotifySearchListOpen(c);
  }
  if (r == 0) c.matchStep = 1;
  return r;
}

// Runs once per frame while searching. It first advances the beacon or the Live request, then
// decides: an invite takes entry 0, a quick match draws at random among reachable hosts, and
// otherwise the player picks through the hook.
int32_t OnUpdateSearchState(MatchSessionCore& c) {
  int32_t result = 0;
  int32_t index = -1;
  const bool lan = c.matchSettings[kMsLan] != 0;
  const bool quick = c.matchSettings[kMsQuickMatch] != 0;
  if (c.inviteJoin != 0 && c.hooks().WantsSearchCancel(c) != 0) {
    c.hooks().NotifyLobbyChanged(c);
    c.hooks().NotifySelectionChanged(c);
    PopSessionState(c, kResumeBelow);
    return 0;
  }
  if (lan) {
    result = PumpLanBeacon(c.lanBeacon);
    if (result < 0) {
      c.hooks().NotifyLobbyChanged(c);
      return result;
    }
  } else {
    // Returns even in the update that builds the list, so the earliest pick comes one update
    // later.
    if (c.searchPending != 0) return PumpLiveSearch(c);
    const size_t count = c.searchResults.size();
    if (count == 0) {
      if (c.inviteJoin != 0) {
        c.hooks().NotifyLobbyChanged(c);
        c.hooks().NotifySelectionChanged(c);
        c.endReason = 7;
        PopSessionState(c, kResumeBelow);
        return result;
      }
      if (quick) return GiveUp(c, result);
      c.hooks().NotifyLobbyChanged(c);
    } else {
      if (c.inviteJoin == 0 && !quick) c.hooks().NotifyLobbyChanged(c);
      ApplyQosPass(c);
      if (!LookupRunning(c)) {
        if (c.inviteJoin != 0) {
          // The search was for one session id, so the first entry is the invited session. It is
          // taken once the lookup is over, whether or not its host answered.
          index = 0;
        } else if (!quick) {
          c.hooks().NotifyLobbyChanged(c);
        }
      }
    }
  }

  if (c.inviteJoin != 0) return index >= 0 ? TakeEntry(c, index, result) : result;
  if (!quick) {
    // The player may pick while the lookup still runs, so this comes before the LookupRunning
    // test; a refresh has to wait until after it.
    index = c.hooks().PickSearchResult(c);
    if (index >= 0) return TakeEntry(c, index, result);
    if (lan) return result;
    if (LookupRunning(c)) return result;
    if (c.hooks().WantsSearchRefresh(c) != 0) {
      c.services().PlayUiSoundA();
      PopSessionState(c, 4);
    }
    return result;
  }
  if (!lan && LookupRunning(c)) return result;
  // A quick match has sorted unanswered hosts to the end, so subtracting their number leaves the
  // reachable ones at the front: 5 listed with 2 unreachable draws from 0 to 2. Signed 64-bit
  // arithmetic lets the difference drop below zero without wrapping.
  const int64_t candidates = static_cast<int64_t>(CandidateList(c).size()) - c.unreachableCount;
  if (candidates <= 0) return GiveUp(c, result);
  index = static_cast<int32_t>(memory::DrawRandomStream(0) % static_cast<uint32_t>(candidates));
  return TakeEntry(c, index, result);
}

// Clears the search however the state was left, and on the LAN also stops the beacon, whose result
// is passed on.
int32_t OnLeaveSearchState(MatchSessionCore& c) {
  ResetMatchSearch(c);
  c.searchCursor = -1;
  if (c.matchSettings[kMsLan] != 0) return StopLanBeacon(c.lanBeacon);
  return 0;
}

// Moves the cursor by the pads and returns the confirmed index, or -1 for no pick. The move comes
// first, so a move and a confirm in the same frame pick the newly selected entry.
int32_t UpdateSearchListCursor(MatchSessionCore& c) {
  const std::vector<SessionAdvert>& list = CandidateList(c);
  const int32_t count = static_cast<int32_t>(list.size());
  if (count == 0) return -1;
  // The list may have shrunk since the last frame: cursor 7 with 3 entries becomes 2.
  if (c.searchCursor >= count) c.searchCursor = count - 1;
  auto& s = c.services();
  if (s.FindSidePressingButtons(0x55000, 0) >= 0) {
    // 0x11000 is the upward part of the 0x55000 mask, so with up and down both pressed, up wins.
    const int32_t step = s.FindSidePressingButtons(0x11000, 0) >= 0 ? -1 : 1;
    // Adding count keeps the remainder from going negative: from 0 up in a list of 3, (0 - 1 + 3)
    // % 3 is 2.
    c.searchCursor = (c.searchCursor + step + count) % count;
  }
  bool usable = c.searchCursor >= 0;
  // Once a lookup was started, an entry needs a real round trip before it can be picked. Without
  // one, times are not required.
  if (usable && c.qosLookupActive != 0) {
    const SessionAdvert& e = list[static_cast<size_t>(c.searchCursor)];
    usable = e.latencySettled != 0 && e.rttMedian != platform::net::kQosNoAnswer;
  }
  return s.FindSidePressingConfirm() >= 0 && usable ? c.searchCursor : -1;
}

}  // namespace title::net
