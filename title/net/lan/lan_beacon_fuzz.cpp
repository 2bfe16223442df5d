// Fuzzes the beacon's receive path and the reading of session advertisements: the input is a
// run of datagrams (each a u16 length and its bytes) handed to a hosting and to a searching
// beacon. Nothing is read outside the datagram, the host name of every result ends with a zero
// unit and at most 32 results are kept; the searcher takes the nonce of the first datagram, so
// that replies carrying it are accepted.
//
// Then the datagrams are a list of found sessions built and cut as a caller of the list's
// operations does: a datagram of a whole reply (168 bytes or more) is read as an advertisement
// and appended; a shorter one of at least two bytes erases the run from its byte 0 to its byte 1
// (indices past the end included). The list must hold what a plain vector of the same operations
// holds, every advertisement read must give the same one when written and read again, and the
// session information of its bytes 32-91 reads as the advertisement's.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "rex/base/byte_order.h"
#include "testing/net_title/scripted_sockets.h"
#include "title/net/lan/lan_beacon.h"

namespace {

using namespace title::net;

bool SameAdvert(const SessionAdvert& a, const SessionAdvert& b) {
  return std::memcmp(a.hostName, b.hostName, sizeof a.hostName) == 0 &&
         std::memcmp(a.sessionInfo.sessionId.bytes, b.sessionInfo.sessionId.bytes, 8) == 0 &&
         std::memcmp(a.sessionInfo.hostAddress.bytes, b.sessionInfo.hostAddress.bytes, 36) == 0 &&
         std::memcmp(a.sessionInfo.keyExchangeKey.bytes, b.sessionInfo.keyExchangeKey.bytes, 16) == 0 &&
         a.publicSlots == b.publicSlots && a.privateSlots == b.privateSlots && a.filledSlots == b.filledSlots &&
         a.receivedAt == b.receivedAt && a.reserved108 == b.reserved108 && a.hostXuid == b.hostXuid &&
         a.gameMode == b.gameMode && a.playerSlots == b.playerSlots &&
         std::memcmp(a.options, b.options, sizeof a.options) == 0 && a.rankWord == b.rankWord &&
         a.rttMin == b.rttMin && a.rttMedian == b.rttMedian && a.latencySettled == b.latencySettled;
}

void RunBeacons(test::net_title::ScriptedSockets& sockets,
                const std::deque<test::net_title::ScriptedSockets::Incoming>& datagrams) {
  uint8_t settings[34] = {0, 2, 1};
  for (int role = 0; role < 2; ++role) {
    sockets.inbox = datagrams;
    LanBeacon beacon;
    InitLanBeacon(beacon, sockets);
    if (role == 0) {
      StartBeaconHost(beacon, LiveSessionInfo{}, 1, u"Host", settings);
    } else {
      StartBeaconSearch(beacon);
      if (!datagrams.empty() && datagrams.front().bytes.size() >= 16) {
        std::memcpy(beacon.nonce, datagrams.front().bytes.data() + 8, 8);
      }
    }
    for (size_t i = 0; i < datagrams.size() + 1; ++i) PumpLanBeacon(beacon);
    if (beacon.results.size() > kMaxBeaconResults) std::abort();
    for (const SessionAdvert& r : beacon.results) {
      if (r.hostName[kHostNameUnits - 1] != 0) std::abort();
    }
    StopLanBeacon(beacon);
  }
}

// Reads the advertisement of a whole reply; checks it against the bytes it came from.
SessionAdvert ReadAdvert(const std::vector<uint8_t>& datagram) {
  const rex::ByteView bytes(datagram.data() + 16, kSessionAdvertSize);
  SessionAdvert advert;
  if (!UnpackSessionAdvert(bytes, &advert)) std::abort();
  if (advert.hostName[kHostNameUnits - 1] != 0) std::abort();
  // A view one byte short is refused and leaves the advertisement as it was.
  SessionAdvert untouched = advert;
  if (UnpackSessionAdvert(rex::ByteView(bytes.data(), kSessionAdvertSize - 1), &untouched) ||
      !SameAdvert(untouched, advert)) {
    std::abort();
  }
  const LiveSessionInfo info = UnpackSessionInfo(bytes.data() + 32);
  uint8_t packed_info[kLiveSessionInfoSize];
  PackSessionInfo(info, packed_info);
  if (std::memcmp(packed_info, bytes.data() + 32, kLiveSessionInfoSize) != 0) std::abort();
  // Written and read again, the same advertisement.
  uint8_t packed[kSessionAdvertSize];
  PackSessionAdvert(advert, rex::MutableByteView(packed, sizeof packed));
  SessionAdvert again;
  if (!UnpackSessionAdvert(rex::ByteView(packed, sizeof packed), &again) || !SameAdvert(again, advert)) std::abort();
  return advert;
}

void RunList(const std::deque<test::net_title::ScriptedSockets::Incoming>& datagrams) {
  std::vector<SessionAdvert> list;
  ReserveAdverts(list, datagrams.size());
  std::vector<uint64_t> model;  // the session ids the list must hold, in order
  for (const auto& d : datagrams) {
    if (d.bytes.size() >= 16 + kSessionAdvertSize) {
      const SessionAdvert advert = ReadAdvert(d.bytes);
      AppendAdvert(list, advert);
      model.push_back(rex::LoadBe64(advert.sessionInfo.sessionId.bytes));
      if (!SameAdvert(list.back(), advert)) std::abort();
    } else if (d.bytes.size() >= 2) {
      const size_t first = d.bytes[0];
      const size_t last = d.bytes[1];
      EraseAdvertRange(list, first, last);
      const size_t from = std::min(first, model.size());
      const size_t to = std::clamp(last, from, model.size());
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(from), model.begin() + static_cast<std::ptrdiff_t>(to));
    }
    if (list.size() != model.size()) std::abort();
  }
  for (size_t i = 0; i < list.size(); ++i) {
    if (rex::LoadBe64(list[i].sessionInfo.sessionId.bytes) != model[i]) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  test::net_title::ScriptedSockets sockets;
  size_t at = 0;
  while (at + 2 <= size) {
    const size_t n = rex::LoadBe16(data + at);
    at += 2;
    const size_t take = n < size - at ? n : size - at;
    sockets.Deliver(std::vector<uint8_t>(data + at, data + at + take));
    at += take;
  }
  const auto datagrams = sockets.inbox;
  RunBeacons(sockets, datagrams);
  RunList(datagrams);
  return 0;
}
