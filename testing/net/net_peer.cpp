// zqr_net_peer: a test peer over the network stand-in and the host's sockets. One role per
// start; every role ends by itself, and after --deadline-ms (default 30000) of wall-clock time
// the program gives up and exits with 124.
//
//   zqr_net_peer --role=vdp --rendezvous=DIR --name=A --peer=B [--count=N] [--session=HEX16]
//       publishes its network address as DIR/A.addr, waits for DIR/B.addr, makes the
//       association (with the test datagram keys of testing/net/datagram_keys.h) and exchanges
//       N numbered datagrams on virtual port 1000 both ways; every source must read
//       (token, 1000). Prints "vdp received=N token=IP port=1000".
//   zqr_net_peer --role=beacon-listen --rendezvous=DIR --name=A [--answer] [--linger-ms=MS]
//       binds virtual port 1002, writes DIR/A.ready and waits for probes; without --answer it
//       ends at the first one, with it it answers each by a broadcast reply and ends MS after
//       the last probe. Prints "heard=N".
//   zqr_net_peer --role=beacon-probe [--count=N] [--interval-ms=MS] [--wait-ms=MS]
//       broadcasts N numbered probes to 255.255.255.255:1002 and counts the replies. Prints
//       "sent=N answered=A lost=L duplicated=D" and fails when D > 0 or nothing was answered.
//
//   zqr_net_peer --role=link-host --rendezvous=DIR --name=A
//       publishes its network address as DIR/A.addr, listens on the peer link and accepts
//       every request with the reply "welcome", echoing data, until it is killed or its
//       deadline passes. Writes DIR/A.ready once it listens.
//   zqr_net_peer --role=live-host --rendezvous=DIR --name=A [--run-ms=MS]
//       hosts an online session in `net.live_dir` (version property 0x0133054E, game mode 0)
//       and accepts peer links like link-host; writes DIR/A.ready once the session file is
//       written; ends after MS (default: at its deadline), removing its file.
//   zqr_net_peer --role=hold
//       binds the three ports of its `net.port_base` as a running instance does (the game
//       socket, the peer link and the probe socket), prints "holding" and keeps them until it
//       is killed or its deadline passes, then exits with 0.
//   zqr_net_peer --role=live-find --expect-host=NAME
//       searches `net.live_dir` until it finds a session hosted by NAME, then opens the peer
//       link to its host. Prints "found host=NAME filled=N linked=1".
//
// Any --net.KEY=VALUE or --xam.KEY=VALUE option is a setting of the stand-ins.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/net_stack.h"
#include "platform/net/peer_link.h"
#include "platform/xam/online_sessions.h"
#include "rex/base/byte_order.h"
#include "rex/base/log.h"
#include "rex/base/settings.h"
#include "testing/net/datagram_keys.h"

namespace {

using namespace platform::net;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kBeaconMagic = 0x0133054E;

struct Options {
  std::map<std::string, std::string> values;
  std::string Get(const std::string& key, const std::string& fallback = "") const {
    auto it = values.find(key);
    return it == values.end() ? fallback : it->second;
  }
  long Int(const std::string& key, long fallback) const {
    auto it = values.find(key);
    return it == values.end() ? fallback : std::strtol(it->second.c_str(), nullptr, 10);
  }
  bool Has(const std::string& key) const { return values.count(key) != 0; }
};

Clock::time_point g_deadline;

bool PastDeadline() { return Clock::now() >= g_deadline; }

[[noreturn]] void GiveUp(const char* what) {
  std::printf("deadline passed while %s\n", what);
  std::fflush(stdout);
  std::_Exit(124);
}

void Nap() { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }

std::string Hex(const uint8_t* p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

bool Unhex(const std::string& s, uint8_t* out, size_t n) {
  if (s.size() != n * 2) return false;
  for (size_t i = 0; i < n; ++i) {
    unsigned v = 0;
    if (std::sscanf(s.c_str() + 2 * i, "%2x", &v) != 1) return false;
    out[i] = static_cast<uint8_t>(v);
  }
  return true;
}

bool WriteFileAtomically(const std::string& path, const std::string& text) {
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp);
    out << text;
    if (!out) return false;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

uint32_t OpenSocket(NetStack& net, int32_t protocol, uint16_t port) {
  uint32_t s = net.NetDll_socket(kCallerTitle, kAfInet, kSockDgram, protocol);
  if (s == kInvalidSocket) return s;
  XSockAddrIn local;
  local.family = kAfInet;
  local.port = port;
  uint8_t one = 1;
  uint32_t nonblocking = 1;
  if (net.NetDll_bind(kCallerTitle, s, &local, sizeof local) != 0 ||
      (protocol == kIpProtoUdp &&
       net.NetDll_setsockopt(kCallerTitle, s, kSolSocket, kSoBroadcast, &one, 1) != 0) ||
      net.NetDll_ioctlsocket(kCallerTitle, s, kFionbio, &nonblocking) != 0) {
    std::printf("socket set-up failed: %d\n", net.NetDll_WSAGetLastError(kCallerTitle));
    net.NetDll_closesocket(kCallerTitle, s);
    return kInvalidSocket;
  }
  return s;
}

int RunVdp(NetStack& net, const Options& o) {
  std::string dir = o.Get("rendezvous"), name = o.Get("name"), peer = o.Get("peer");
  long count = o.Int("count", 20);
  if (dir.empty() || name.empty() || peer.empty() || count <= 0 || count > 10000) {
    std::printf("vdp needs --rendezvous, --name, --peer and a --count of 1-10000\n");
    return 2;
  }
  XnKid kid;
  if (!Unhex(o.Get("session", "0123456789abcdef"), kid.bytes, sizeof kid.bytes)) return 2;
  XnAddr own;
  net.NetDll_DAzaGetTitleXnAddr(kCallerTitle, &own);
  if (!WriteFileAtomically(dir + "/" + name + ".addr", Hex(own.bytes, sizeof own.bytes))) return 2;

  XnAddr other;
  while (true) {
    std::ifstream in(dir + "/" + peer + ".addr");
    std::string text;
    if (in >> text && Unhex(text, other.bytes, sizeof other.bytes)) break;
    if (PastDeadline()) GiveUp("waiting for the peer's address");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  uint32_t token = 0;
  if (int r = net.NetDll_DAzaXnAddrToInAddr(kCallerTitle, &other, &kid, &token); r != 0) {
    std::printf("address not translated: %d\n", r);
    return 3;
  }
  // No peer link agrees the pair's keys here: both ends derive the same test keys.
  test::net::SetTestDatagramKeys(net, other, kid);
  uint32_t s = OpenSocket(net, kIpProtoVdp, kGuestGamePort);
  if (s == kInvalidSocket) return 3;
  net.NetDll_DAzaConnect(kCallerTitle, token);

  std::vector<bool> got(static_cast<size_t>(count), false);
  long received = 0;
  bool peer_done = false;
  uint32_t next = 0;
  auto last_send = Clock::now() - std::chrono::seconds(1);
  std::optional<Clock::time_point> finish_at;
  while (true) {
    if (PastDeadline()) GiveUp("exchanging datagrams");
    net.Pump();
    uint32_t status = net.NetDll_DAzaGetConnectStatus(kCallerTitle, token);
    if (status == kConnectLost) {
      net.NetDll_DAzaXnAddrToInAddr(kCallerTitle, &other, &kid, &token);
      net.NetDll_DAzaConnect(kCallerTitle, token);
    } else if (status == kConnectIdle) {
      net.NetDll_DAzaConnect(kCallerTitle, token);
    }
    if (status == kConnectConnected && Clock::now() - last_send >= std::chrono::milliseconds(5)) {
      last_send = Clock::now();
      uint8_t packet[5];
      rex::StoreBe32(packet, next);
      packet[4] = received == count ? 1 : 0;
      next = (next + 1) % static_cast<uint32_t>(count);
      XSockAddrIn to;
      to.family = kAfInet;
      to.port = kGuestGamePort;
      to.address = token;
      net.NetDll_sendto(kCallerTitle, s, packet, sizeof packet, 0, &to, sizeof to);
    }
    while (true) {
      uint8_t buffer[64];
      XSockAddrIn from;
      int32_t from_length = sizeof from;
      int32_t n = net.NetDll_recvfrom(kCallerTitle, s, buffer, sizeof buffer, 0, &from, &from_length);
      if (n < 0) break;
      if (from.address != token || from.port != kGuestGamePort) {
        std::printf("datagram from %s:%u, not from the token\n", FormatIpv4(from.address).c_str(), from.port);
        return 4;
      }
      if (n != 5) continue;
      uint32_t seq = rex::LoadBe32(buffer);
      if (seq < static_cast<uint32_t>(count) && !got[seq]) {
        got[seq] = true;
        ++received;
      }
      if (buffer[4] == 1) peer_done = true;
    }
    if (received == count && peer_done && !finish_at) finish_at = Clock::now() + std::chrono::milliseconds(300);
    if (finish_at && Clock::now() >= *finish_at) break;
    Nap();
  }
  std::printf("vdp received=%ld token=%s port=%u\n", received, FormatIpv4(token).c_str(), kGuestGamePort);
  net.NetDll_closesocket(kCallerTitle, s);
  return 0;
}

void WriteBeacon(uint8_t (&out)[16], uint32_t kind, uint32_t seq, uint32_t prober) {
  rex::StoreBe32(out, kBeaconMagic);
  rex::StoreBe32(out + 4, kind);
  rex::StoreBe32(out + 8, seq);
  rex::StoreBe32(out + 12, prober);
}

XSockAddrIn BroadcastBeacon() {
  XSockAddrIn to;
  to.family = kAfInet;
  to.port = kGuestBeaconPort;
  to.address = kInAddrBroadcast;
  return to;
}

int RunBeaconListen(NetStack& net, const Options& o) {
  std::string dir = o.Get("rendezvous"), name = o.Get("name");
  bool answer = o.Has("answer");
  long linger = o.Int("linger-ms", 2000);
  uint32_t s = OpenSocket(net, kIpProtoUdp, kGuestBeaconPort);
  if (s == kInvalidSocket) return 3;
  if (!dir.empty() && !name.empty() && !WriteFileAtomically(dir + "/" + name + ".ready", "ready\n")) return 2;
  long heard = 0;
  auto last = Clock::now();
  while (true) {
    if (PastDeadline()) GiveUp("listening for probes");
    uint8_t buffer[168];
    XSockAddrIn from;
    int32_t from_length = sizeof from;
    int32_t n = net.NetDll_recvfrom(kCallerTitle, s, buffer, sizeof buffer, 0, &from, &from_length);
    if (n == 16 && rex::LoadBe32(buffer) == kBeaconMagic && rex::LoadBe32(buffer + 4) != 0) {
      ++heard;
      last = Clock::now();
      if (!answer) break;
      uint8_t reply[16];
      WriteBeacon(reply, 0, rex::LoadBe32(buffer + 8), rex::LoadBe32(buffer + 12));
      XSockAddrIn to = BroadcastBeacon();
      if (net.NetDll_sendto(kCallerTitle, s, reply, sizeof reply, 0, &to, sizeof to) != 16) {
        std::printf("reply not sent: %d\n", net.NetDll_WSAGetLastError(kCallerTitle));
        return 3;
      }
      continue;
    }
    if (n >= 0) continue;
    if (answer && heard > 0 && Clock::now() - last > std::chrono::milliseconds(linger)) break;
    Nap();
  }
  std::printf("heard=%ld\n", heard);
  return 0;
}

int RunBeaconProbe(NetStack& net, const Options& o) {
  long count = o.Int("count", 50), interval = o.Int("interval-ms", 20), wait = o.Int("wait-ms", 1500);
  if (count <= 0 || count > 10000) return 2;
  uint32_t s = OpenSocket(net, kIpProtoUdp, kGuestBeaconPort);
  if (s == kInvalidSocket) return 3;
  uint32_t prober = static_cast<uint32_t>(::getpid());
  std::vector<int> answers(static_cast<size_t>(count), 0);
  long sent = 0;
  auto next_send = Clock::now();
  std::optional<Clock::time_point> stop_at;
  while (!stop_at || Clock::now() < *stop_at) {
    if (PastDeadline()) GiveUp("probing");
    if (sent < count && Clock::now() >= next_send) {
      uint8_t probe[16];
      WriteBeacon(probe, 1, static_cast<uint32_t>(sent), prober);
      XSockAddrIn to = BroadcastBeacon();
      if (net.NetDll_sendto(kCallerTitle, s, probe, sizeof probe, 0, &to, sizeof to) != 16) {
        std::printf("probe not sent: %d\n", net.NetDll_WSAGetLastError(kCallerTitle));
        return 3;
      }
      ++sent;
      next_send += std::chrono::milliseconds(interval);
      if (sent == count) stop_at = Clock::now() + std::chrono::milliseconds(wait);
    }
    uint8_t buffer[168];
    XSockAddrIn from;
    int32_t from_length = sizeof from;
    int32_t n = net.NetDll_recvfrom(kCallerTitle, s, buffer, sizeof buffer, 0, &from, &from_length);
    if (n == 16 && rex::LoadBe32(buffer) == kBeaconMagic && rex::LoadBe32(buffer + 4) == 0 &&
        rex::LoadBe32(buffer + 12) == prober) {
      uint32_t seq = rex::LoadBe32(buffer + 8);
      if (seq < answers.size()) ++answers[seq];
      continue;
    }
    if (n < 0) Nap();
  }
  long answered = 0, lost = 0, duplicated = 0;
  for (int a : answers) {
    if (a == 0) ++lost;
    if (a >= 1) ++answered;
    if (a > 1) ++duplicated;
  }
  std::printf("sent=%ld answered=%ld lost=%ld duplicated=%ld\n", sent, answered, lost, duplicated);
  return duplicated == 0 && answered > 0 && answered + lost == count ? 0 : 5;
}

constexpr uint32_t kTitleVersion = 0x0133054E;

// Accepts every request and echoes data; returns false on a pump failure.
bool ServeLinks(PeerLinks& links, uint32_t ep) {
  PeerEvent* e = nullptr;
  int32_t r;
  while ((r = links.PumpPeerObject(ep, 0, &e)) == 0) {
    if (e->kind == kPeerEventRequest) {
      const char reply[] = "welcome";
      ChannelLayout layout;
      links.AcceptPeerRequest(e, reply, sizeof reply - 1, &layout, 1, 1, nullptr);
    } else if (e->kind == kPeerEventMessage) {
      PeerBuffer b{e->payload, e->payload_size};
      links.SendPeerData(e->connection, kPeerTargetControl, &b, 1, 0, 0, 1);
    } else if (e->kind == kPeerEventConnection && e->sub_kind == kPeerLost) {
      uint32_t c = e->connection;
      links.ReleasePeerEvent(e);
      links.ClosePeerObject(c);
      continue;
    }
    links.ReleasePeerEvent(e);
  }
  return r == 1;
}

int OpenLinkEndpoint(PeerLinks& links, uint32_t* ep) {
  PeerEndpointParams params{0, kGuestLinkPort};
  if (links.CreatePeerEndpoint(&params, 0, ep) != 0) {
    std::printf("no peer endpoint\n");
    return 3;
  }
  links.SetPeerEndpointAccepting(*ep, 1);
  return 0;
}

int RunLinkHost(NetStack& net, const Options& o) {
  std::string dir = o.Get("rendezvous"), name = o.Get("name");
  if (dir.empty() || name.empty()) return 2;
  PeerLinks links(net);
  uint32_t ep = 0;
  if (int r = OpenLinkEndpoint(links, &ep)) return r;
  XnAddr own;
  net.NetDll_DAzaGetTitleXnAddr(kCallerTitle, &own);
  if (!WriteFileAtomically(dir + "/" + name + ".addr", Hex(own.bytes, sizeof own.bytes)) ||
      !WriteFileAtomically(dir + "/" + name + ".ready", "ready\n")) {
    return 2;
  }
  while (true) {
    if (PastDeadline()) GiveUp("serving peer links");
    if (!ServeLinks(links, ep)) return 3;
    Nap();
  }
}

int RunHold(NetStack& net) {
  uint32_t s = OpenSocket(net, kIpProtoVdp, kGuestGamePort);
  if (s == kInvalidSocket) return 3;
  PeerLinks links(net);
  uint32_t ep = 0;
  if (int r = OpenLinkEndpoint(links, &ep)) return r;
  net.Pump();  // the probe socket
  std::printf("holding\n");
  while (!PastDeadline()) {
    net.Pump();
    Nap();
  }
  return 0;
}

int RunLiveHost(NetStack& net, const Options& o, const rex::SettingsRegistry& settings) {
  using namespace platform::xam;
  std::string dir = o.Get("rendezvous"), name = o.Get("name");
  if (dir.empty() || name.empty()) return 2;
  SystemRequests requests;
  Users users(&settings);
  SessionRegistry registry(net.config().live_dir);
  OnlineSessions sessions(requests, users, net, &registry);
  registry.WaitIdle(5000);
  PeerLinks links(net);
  uint32_t ep = 0;
  if (int r = OpenLinkEndpoint(links, &ep)) return r;
  int32_t version = static_cast<int32_t>(kTitleVersion);
  users.SetUserPropertyValue(0, kPropertyVersion, 4, &version);
  users.SetUserContextValue(0, kContextGameMode, 0);
  XSessionInfo info;
  uint64_t nonce = 0;
  uint32_t session = 0;
  XOverlapped record;
  uint32_t r = sessions.CreateOnlineSession(0x42F, 0, 4, 0, &nonce, &info, &record, &session);
  if (r != kErrorIoPending && r != kErrorSuccess) {
    std::printf("create failed: %u\n", r);
    return 3;
  }
  uint32_t user = 0, none = 0;
  bool announced = false;
  auto end = Clock::now() + std::chrono::milliseconds(o.Int("run-ms", 1'000'000'000));
  while (Clock::now() < end) {
    if (PastDeadline()) GiveUp("hosting");
    requests.Pump();
    net.Pump();
    if (!announced && record.status == kErrorSuccess) {
      sessions.JoinOnlineSessionLocal(session, 1, &user, &none, nullptr);
      requests.Pump();
      registry.WaitIdle(5000);
      announced = WriteFileAtomically(dir + "/" + name + ".ready", "ready\n");
    } else if (record.status != kErrorIoPending && record.status != kErrorSuccess) {
      std::printf("create failed: %u\n", record.status);
      return 3;
    }
    if (!ServeLinks(links, ep)) return 3;
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
  sessions.DeleteOnlineSession(session, nullptr);
  std::printf("hosted\n");
  return 0;
}

int RunLiveFind(NetStack& net, const Options& o, const rex::SettingsRegistry& settings) {
  using namespace platform::xam;
  std::string expected = o.Get("expect-host");
  if (expected.empty()) return 2;
  SystemRequests requests;
  Users users(&settings);
  SessionRegistry registry(net.config().live_dir);
  OnlineSessions sessions(requests, users, net, &registry);
  registry.WaitIdle(5000);
  uint32_t size = OnlineSessions::SearchBufferSize(25);
  std::vector<uint8_t> buffer(size);
  XUserProperty version;
  version.id = kPropertySearchVersion;
  version.type = kPropertyInt32;
  version.value.i32 = static_cast<int32_t>(kTitleVersion);
  XUserContext mode{kContextGameMode, 0};
  while (true) {
    if (PastDeadline()) GiveUp("searching");
    XOverlapped record;
    sessions.SearchOnlineSessions(0, 0, 25, 1, 1, 1, &version, &mode, &size, buffer.data(), &record);
    while (record.status == kErrorIoPending) {
      if (PastDeadline()) GiveUp("searching");
      requests.Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    XSessionSearchResults header;
    std::memcpy(&header, buffer.data(), sizeof header);
    for (uint32_t i = 0; i < header.count && i < 25; ++i) {
      XSessionSearchResult result;
      std::memcpy(&result, buffer.data() + header.results_offset + i * sizeof result, sizeof result);
      std::u16string host;
      for (uint32_t k = 0; k < result.property_count && k < 32; ++k) {
        XUserProperty p;
        std::memcpy(&p, buffer.data() + result.properties_offset + k * sizeof p, sizeof p);
        if (p.id != kPropertyHostName || p.value.text.offset + p.value.text.size > buffer.size()) continue;
        host.resize(p.value.text.size / 2);
        std::memcpy(host.data(), buffer.data() + p.value.text.offset, host.size() * 2);
        while (!host.empty() && host.back() == 0) host.pop_back();
      }
      if (std::string(host.begin(), host.end()) != expected) continue;
      // Found: open the peer link to its host.
      uint32_t token = 0;
      if (net.NetDll_DAzaXnAddrToInAddr(kCallerTitle, &result.info.host_address, &result.info.session_id, &token) != 0) {
        std::printf("host address not translated\n");
        return 3;
      }
      PeerLinks links(net);
      uint32_t ep = 0;
      if (int r = OpenLinkEndpoint(links, &ep)) return r;
      PeerAddress address{token, kGuestLinkPort};
      ChannelLayout layout;
      const char hello[] = "join";
      links.OpenPeerConnection(ep, &address, hello, sizeof hello - 1, &layout, 5, 5, nullptr);
      while (true) {
        if (PastDeadline()) GiveUp("linking");
        PeerEvent* e = nullptr;
        if (links.PumpPeerObject(ep, 0, &e) == 0) {
          bool connected = e->kind == kPeerEventConnection && e->sub_kind == kPeerConnected;
          bool failed = e->kind == kPeerEventConnection && e->sub_kind != kPeerConnected;
          links.ReleasePeerEvent(e);
          if (connected) {
            std::printf("found host=%s filled=%u linked=1\n", expected.c_str(), result.filled_public_slots);
            return 0;
          }
          if (failed) {
            std::printf("found host=%s linked=0\n", expected.c_str());
            return 4;
          }
        }
        Nap();
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  rex::SettingsRegistry settings;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--", 0) != 0) {
      std::printf("unexpected argument %s\n", a.c_str());
      return 2;
    }
    a = a.substr(2);
    size_t eq = a.find('=');
    std::string key = a.substr(0, eq), value = eq == std::string::npos ? "" : a.substr(eq + 1);
    if (key.rfind("net.", 0) == 0 || key.rfind("xam.", 0) == 0) {
      if (!settings.SetText(rex::SettingLayer::kCommandLine, key, value)) {
        std::printf("bad setting %s\n", argv[i]);
        return 2;
      }
    } else {
      o.values[key] = value;
    }
  }
  long deadline = o.Int("deadline-ms", 30000);
  g_deadline = Clock::now() + std::chrono::milliseconds(deadline);
  // A backstop should a loop ever fail to look at the deadline.
  ::alarm(static_cast<unsigned>(deadline / 1000 + 5));
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  auto config = NetConfig::FromSettings(settings);
  if (!config) {
    std::printf("%s\n", config.error().message.c_str());
    return 2;
  }
  LinuxNetBackend backend;
  NetStack net(backend, *config);
  std::string role = o.Get("role");
  int code = 2;
  if (role == "vdp") {
    code = RunVdp(net, o);
  } else if (role == "beacon-listen") {
    code = RunBeaconListen(net, o);
  } else if (role == "beacon-probe") {
    code = RunBeaconProbe(net, o);
  } else if (role == "link-host") {
    code = RunLinkHost(net, o);
  } else if (role == "hold") {
    code = RunHold(net);
  } else if (role == "live-host") {
    code = RunLiveHost(net, o, settings);
  } else if (role == "live-find") {
    code = RunLiveFind(net, o, settings);
  } else {
    std::printf("unknown role '%s'\n", role.c_str());
  }
  return code;
}
