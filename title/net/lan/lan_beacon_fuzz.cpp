// Fuzzes the beacon's receive path: the input is a run of datagrams (each a u16 length and its
// bytes) handed to a hosting and to a searching beacon. Nothing is read outside the datagram,
// the host name of every result ends with a zero unit and at most 32 results are kept.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "rex/base/byte_order.h"
#include "testing/net_title/scripted_sockets.h"
#include "title/net/lan/lan_beacon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace title::net;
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

  uint8_t settings[34] = {0, 2, 1};
  for (int role = 0; role < 2; ++role) {
    sockets.inbox = datagrams;
    LanBeacon beacon;
    InitLanBeacon(beacon, sockets);
    if (role == 0) {
      StartBeaconHost(beacon, LiveSessionInfo{}, 1, u"Host", settings);
    } else {
      StartBeaconSearch(beacon);
      // Take the nonce of the first datagram, so that its replies are accepted.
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
  return 0;
}
