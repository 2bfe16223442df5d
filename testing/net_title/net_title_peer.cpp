// zqr_net_title_peer: a test peer that runs the title's network code over the network
// stand-in and the host's sockets, one role per start, one step per 16 ms frame. Every role
// ends by itself; after --deadline-ms (default 30000) of wall-clock time it gives up with 124.
//
//   zqr_net_title_peer --role=beacon-host --rendezvous=DIR --name=A [--host-name=TEXT]
//       hosts a LAN beacon (one player, two slots), writes DIR/A.ready and answers probes until
//       a DIR/*.found file appears. Prints "replies=N".
//   zqr_net_title_peer --role=beacon-search --rendezvous=DIR --name=B --expect-host=TEXT
//                      [--max-probes=N]
//       searches until a session of that host name is found, then writes DIR/B.found. Prints
//       "found=1 probes=P frames=F host=TEXT"; with no find within N probes (default 10)
//       prints "found=0 probes=P" and exits with 5.
//
//   zqr_net_title_peer --role=lobby --side=host|client --rendezvous=DIR [--frames=N]
//       two session cores over the real peer link and game socket: the host opens a LAN
//       session and publishes its session information as DIR/host.session; the client joins it
//       with that as its picked session. Both then play N frames (default 3600) of match play,
//       one numbered 16-byte input block a frame (never more than 64 ahead of the blocks come
//       from the other side), and count the blocks that arrive. Prints
//       "joined=1 sent=S received=R" and fails unless all N arrived.
//
//   zqr_net_title_peer --role=match --side=host|client --rendezvous=DIR [--frames=N]
//                      [--discovery=lan|online] [--seed=S] [--max-frames=M] [--frame-ms=T]
//                      [--mark-at=K]
//       an online match through the match session and the match task over the real task
//       manager and frame clock, with a board of its own (two side records, seeded random pad
//       bytes on the local side) and the core's own lobby answers. The host opens a session (LAN:
//       its beacon; online: the session registry of --net.live_dir); the client's search finds
//       it and its lobby picks the first session found. Both then play until N frames (default 1200) are applied. Prints "applied=A
//       held=H delay=D breakoffs=B hash=X"; exits 0 once N frames are applied or the match is
//       broken off, 6 when M display frames (default 20 N + 3000) pass first. Frames are T ms
//       apart (default 16); with K, DIR/<side>.mark is written once K frames are applied. With
//       --net.input_log=FILE every applied frame is logged.
//
// Any --net.KEY=VALUE or --xam.KEY=VALUE option is a setting of the stand-ins.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/net_stack.h"
#include "rex/base/settings.h"
#include "platform/net/peer_link.h"
#include "platform/xam/online_sessions.h"
#include "rex/base/byte_order.h"
#include "rex/memory/guest_arena.h"
#include "testing/net_title/scripted_services.h"
#include "testing/title_values/net_values.h"
#include "title/memory/memory.h"
#include "title/net/lan/lan_beacon.h"
#include "title/net/matchmaking/matchmaking_constants.h"
#include "title/net/matchmaking/session_core.h"
#include "platform/xam/session_registry.h"
#include "title/core/app/app.h"
#include "title/net/match/match_frame_state.h"
#include "title/net/net.h"
#include "title/net/session/match_session.h"

namespace {

using namespace platform::net;
using Clock = std::chrono::steady_clock;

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
};

Clock::time_point g_deadline;

[[noreturn]] void GiveUp(const char* what) {
  std::printf("deadline passed while %s\n", what);
  std::fflush(stdout);
  std::_Exit(124);
}

void CheckDeadline(const char* what) {
  if (Clock::now() >= g_deadline) GiveUp(what);
}

// Waits for the next 16 ms frame.
class FrameClock {
 public:
  void Next() {
    next_ += std::chrono::milliseconds(16);
    std::this_thread::sleep_until(next_);
  }

 private:
  Clock::time_point next_ = Clock::now();
};

// The stack's socket calls, counting what is sent by size.
class CountingSockets final : public NetSockets {
 public:
  explicit CountingSockets(NetSockets& inner) : inner_(inner) {}
  std::map<int32_t, long> sent_by_size;

  uint32_t NetDll_socket(uint32_t c, int32_t af, int32_t type, int32_t protocol) override {
    return inner_.NetDll_socket(c, af, type, protocol);
  }
  int32_t NetDll_bind(uint32_t c, uint32_t s, const XSockAddrIn* name, int32_t n) override {
    return inner_.NetDll_bind(c, s, name, n);
  }
  int32_t NetDll_setsockopt(uint32_t c, uint32_t s, int32_t level, int32_t option, const void* value,
                            int32_t length) override {
    return inner_.NetDll_setsockopt(c, s, level, option, value, length);
  }
  int32_t NetDll_ioctlsocket(uint32_t c, uint32_t s, uint32_t command, uint32_t* argument) override {
    return inner_.NetDll_ioctlsocket(c, s, command, argument);
  }
  int32_t NetDll_sendto(uint32_t c, uint32_t s, const void* buffer, int32_t length, int32_t flags,
                        const XSockAddrIn* to, int32_t to_length) override {
    const int32_t r = inner_.NetDll_sendto(c, s, buffer, length, flags, to, to_length);
    if (r == length) ++sent_by_size[length];
    return r;
  }
  int32_t NetDll_recvfrom(uint32_t c, uint32_t s, void* buffer, int32_t length, int32_t flags, XSockAddrIn* from,
                          int32_t* from_length) override {
    return inner_.NetDll_recvfrom(c, s, buffer, length, flags, from, from_length);
  }
  int32_t NetDll_closesocket(uint32_t c, uint32_t s) override { return inner_.NetDll_closesocket(c, s); }
  int32_t NetDll_WSAGetLastError(uint32_t c) override { return inner_.NetDll_WSAGetLastError(c); }

 private:
  NetSockets& inner_;
};

bool WriteFileAtomically(const std::string& path, const std::string& text) {
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp);
    out << text;
    if (!out) return false;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

bool AnyFound(const std::string& dir) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (entry.path().extension() == ".found") return true;
  }
  return false;
}

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }
std::string Narrow(const char16_t* text) {
  std::string s;
  for (; *text != 0; ++text) s += static_cast<char>(*text);
  return s;
}

int RunBeaconHost(NetStack& net, const Options& o) {
  const std::string dir = o.Get("rendezvous"), name = o.Get("name");
  if (dir.empty() || name.empty()) return 2;
  const std::u16string host_name = Wide(o.Get("host-name", "host-" + name));
  CountingSockets sockets(net);
  title::net::LanBeacon beacon;
  title::net::InitLanBeacon(beacon, sockets);
  title::net::LiveSessionInfo info;
  net.NetDll_DAzaGetTitleXnAddr(kCallerTitle, &info.hostAddress);
  std::memcpy(info.sessionId.bytes, "zqrtest!", 8);
  uint8_t settings[34] = {0, 2, 0};
  if (int32_t r = title::net::StartBeaconHost(beacon, info, 1, host_name.c_str(), settings); r != 0) {
    std::printf("host not started: %#x\n", static_cast<unsigned>(r));
    return 3;
  }
  if (!WriteFileAtomically(dir + "/" + name + ".ready", "ready\n")) return 2;
  FrameClock frames;
  while (!AnyFound(dir)) {
    CheckDeadline("hosting");
    net.Pump();
    if (int32_t r = title::net::PumpLanBeacon(beacon); r != 0) std::printf("pump status %#x\n", static_cast<unsigned>(r));
    frames.Next();
  }
  std::printf("replies=%ld\n", sockets.sent_by_size[168]);
  title::net::StopLanBeacon(beacon);
  return 0;
}

int RunBeaconSearch(NetStack& net, const Options& o) {
  const std::string dir = o.Get("rendezvous"), name = o.Get("name"), expect = o.Get("expect-host");
  const long max_probes = o.Int("max-probes", 10);
  if (dir.empty() || name.empty() || expect.empty()) return 2;
  CountingSockets sockets(net);
  title::net::LanBeacon beacon;
  title::net::InitLanBeacon(beacon, sockets);
  if (int32_t r = title::net::StartBeaconSearch(beacon); r != 0) {
    std::printf("search not started: %#x\n", static_cast<unsigned>(r));
    return 3;
  }
  FrameClock frames;
  long frame = 0;
  while (true) {
    CheckDeadline("searching");
    frames.Next();
    ++frame;
    net.Pump();
    if (int32_t r = title::net::PumpLanBeacon(beacon); r != 0) std::printf("pump status %#x\n", static_cast<unsigned>(r));
    for (const auto& result : beacon.results) {
      if (Narrow(result.hostName) == expect) {
        WriteFileAtomically(dir + "/" + name + ".found", "found\n");
        std::printf("found=1 probes=%ld frames=%ld host=%s\n", sockets.sent_by_size[16], frame, expect.c_str());
        return 0;
      }
    }
    // Give the last probe its second to be answered before giving up.
    if (sockets.sent_by_size[16] > max_probes) {
      std::printf("found=0 probes=%ld\n", sockets.sent_by_size[16] - 1);
      return 5;
    }
  }
}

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

// Blocks that arrived on event channel 10, by their number.
std::vector<bool>* g_blocks = nullptr;
long g_received = 0;

void OnInputBlock(uint32_t, uint32_t record) {
  if (g_blocks == nullptr || record == 0) return;
  const uint8_t* r = title::memory::HostPointer(record);
  if (rex::LoadBe16(r + 2) != 16) return;
  const uint32_t number = rex::LoadBe32(title::memory::HostPointer(rex::LoadBe32(r + 4)));
  if (number < g_blocks->size() && !(*g_blocks)[number]) {
    (*g_blocks)[number] = true;
    ++g_received;
  }
}

constexpr title::memory::HeapDescriptor kPeerHeaps[4] = {
    {0, 1u << 20, 32, "peer.system"},
    {2, 1u << 20, 32, title::memory::kWriteCombinedHeapName},
    {4, 1u << 20, 128, "peer.gpu"},
    {6, 16u << 20, 32, "peer.main"},
};

int RunLobby(NetStack& net, const rex::SettingsRegistry& settings, const Options& o) {
  const std::string dir = o.Get("rendezvous"), side = o.Get("side");
  const long frames = o.Int("frames", 3600);
  if (dir.empty() || (side != "host" && side != "client") || frames <= 0 || frames > 100000) return 2;
  const bool host = side == "host";

  rex::memory::GuestArena arena;
  rex::memory::SetCurrentArena(&arena);
  title::memory::SetHeapDescriptors(kPeerHeaps);
  title::memory::InitMemoryManager();
  title::memory::InitEventChannels();
  title::net::ConstructSharedList();
  std::vector<bool> blocks(static_cast<size_t>(frames), false);
  g_blocks = &blocks;
  title::memory::SubscribeEvent(title::net::kEventInputBlock, &OnInputBlock, 0, 0);

  platform::net::PeerLinks peers(net);
  platform::xam::SystemRequests requests;
  platform::xam::Users users(&settings);
  platform::xam::NetStackPump pump(requests, net);
  platform::xam::OnlineSessions sessions(requests, users, net, nullptr);
  test::net_title::ScriptedServices services;
  title::net::DefaultLobbyHooks hooks;
  title::net::SessionPlatform platform{&net, &net, &peers, &requests, &users, &sessions, &services};
  title::net::MatchSessionCore core(platform, hooks);
  auto& c = core;
  c.matchSettings[title::net::kMsSlotCount] = 2;
  c.matchSettings[title::net::kMsLan] = 1;
  c.matchSettings[title::net::kMsHost] = host ? 1 : 0;

  auto frame = [&] {
    requests.Pump();
    title::net::UpdateMatchSession(c);
    if (c.stepTimer != 0) --c.stepTimer;
    if (c.lobbyCountdown != 0) --c.lobbyCountdown;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  if (!host) {
    // The host's session is the client's pick.
    std::string text;
    while (true) {
      std::ifstream in(dir + "/host.session");
      if (in >> text) break;
      CheckDeadline("waiting for the host's session");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    uint8_t bytes[60];
    if (!Unhex(text, bytes, sizeof bytes)) return 2;
    if (title::net::InitMatchSession(c) < 0) return 3;
    title::net::SessionAdvert picked;
    picked.sessionInfo = title::net::UnpackSessionInfo(bytes);
    picked.publicSlots = 2;
    c.searchResults = {picked};
    c.searchCursor = 0;
    c.localPeerGathered = 1;
  } else if (title::net::InitMatchSession(c) < 0) {
    return 3;
  }
  bool published = false;
  while (c.peerList.count() < 2 || title::net::TopSessionState(c) != (host ? 3 : 6)) {
    CheckDeadline("joining");
    frame();
    if (c.sessionDone != 0 || title::net::TopSessionState(c) == 1) {
      std::printf("joined=0 trace=%s\n", title::net::TraceTextUtf8(c).c_str());
      return 4;
    }
    if (host && !published && title::net::TopSessionState(c) == 3) {
      uint8_t bytes[60];
      title::net::PackSessionInfo(c.sessionInfo, bytes);
      if (!WriteFileAtomically(dir + "/host.session", Hex(bytes, sizeof bytes))) return 2;
      published = true;
    }
  }

  // Match play: both consoles in the table, one numbered block a frame. As in a match, a side
  // runs at most kAhead blocks ahead of what it has from the other, so that a side the machine
  // holds back is not sent more than its socket's buffer keeps (the rest would be dropped).
  constexpr long kAhead = 64;
  c.peerTable.count = 2;
  c.peerTable.ids[0] = host ? c.peerList.First()->entry.peerId : c.peerList.At(1)->entry.peerId;
  c.peerTable.ids[1] = host ? c.peerList.At(1)->entry.peerId : c.peerList.First()->entry.peerId;
  c.matchStep = 10;
  long sent = 0;
  uint8_t block[16] = {};
  while (g_received < frames) {
    CheckDeadline("playing");
    if (sent < frames && sent < g_received + kAhead &&
        c.peerList.At(1)->entry.connectStatus == platform::net::kConnectConnected) {
      rex::StoreBe32(block, static_cast<uint32_t>(sent++));
      title::net::SendInputBlock(c, block, sizeof block);
    }
    frame();
  }
  // A little more, so that the peer gets its last blocks too.
  for (int i = 0; i < 200; ++i) {
    if (sent < frames && c.peerList.At(1)->entry.connectStatus == platform::net::kConnectConnected) {
      rex::StoreBe32(block, static_cast<uint32_t>(sent++));
      title::net::SendInputBlock(c, block, sizeof block);
    }
    frame();
  }
  std::printf("joined=1 sent=%ld received=%ld\n", sent, g_received);
  title::net::CloseMatchSession(c);
  title::memory::UnsubscribeEvent(title::net::kEventInputBlock, &OnInputBlock, 0);
  g_blocks = nullptr;
  return g_received == frames ? 0 : 5;
}

// The board of the match role: two side records, a seeded pad byte on the local side each
// frame, and the elapsed-time counter of the host's steady clock.
class PeerBoard final : public title::net::TitleEnvironment {
 public:
  title::board::SideInputBlock* GetSideUserRecord(uint32_t side) override { return side < 2 ? &sides[side] : nullptr; }
  void ReloadSidePlayerData(int32_t) override {}
  uint64_t GetElapsedTicks() override {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count());
  }
  title::board::SideInputBlock sides[2] = {};
};

// The lobby of the match role: the core's own answers, and the first session found is picked
// (the beacon's on the LAN, the registry search's online).
class PeerLobby final : public title::net::DefaultLobbyHooks {
 public:
  int32_t PickSearchResult(title::net::MatchSessionCore& c) override {
    const bool lan = c.matchSettings[title::net::kMsLan] != 0;
    if (lan ? c.lanBeacon.results.empty() : c.searchResults.empty()) return -1;
    if (!picked_) std::printf("discovered=%s\n", lan ? "beacon" : "registry");
    picked_ = true;
    return 0;
  }
  // Searches again about once a second while nothing was found (the host may publish later).
  uint8_t WantsSearchRefresh(title::net::MatchSessionCore& c) override {
    return c.searchResults.empty() && ++polls_ % 60 == 0 ? 1 : 0;
  }

 private:
  bool picked_ = false;
  uint32_t polls_ = 0;
};

int RunMatch(NetStack& net, const rex::SettingsRegistry& settings, const Options& o) {
  const std::string dir = o.Get("rendezvous"), side = o.Get("side"), discovery = o.Get("discovery", "lan");
  const long frames = o.Int("frames", 1200);
  const long max_frames = o.Int("max-frames", frames * 20 + 3000);
  const long frame_ms = o.Int("frame-ms", 16);
  const long mark_at = o.Int("mark-at", 0);
  if (dir.empty() || (side != "host" && side != "client") || (discovery != "lan" && discovery != "online") ||
      frames <= 0 || frames > 1000000 || max_frames <= 0 || frame_ms < 1 || frame_ms > 100) {
    return 2;
  }
  const bool host = side == "host", lan = discovery == "lan";

  rex::memory::GuestArena arena;
  rex::memory::SetCurrentArena(&arena);
  title::memory::SetHeapDescriptors(kPeerHeaps);
  title::memory::InitMemoryManager();
  title::memory::InitEventChannels();
  title::base::AcquireTaskManager();
  title::base::InitFrameTiming();
  title::net::ConstructSharedList();
  title::net::InitNetGameGlobals();
  title::net::InstallBoardNetServices();
  title::net::InitBoardSessionGlobals();
  const std::string log_path = settings.GetString("net.input_log");
  if (!log_path.empty() && !title::net::OpenMatchInputLog(log_path.c_str())) return 2;

  platform::net::PeerLinks peers(net);
  platform::xam::SystemRequests requests;
  platform::xam::Users users(&settings);
  platform::xam::NetStackPump pump(requests, net);
  std::unique_ptr<platform::xam::SessionRegistry> registry;
  if (!lan) {
    registry = std::make_unique<platform::xam::SessionRegistry>(settings.GetString("net.live_dir"));
    for (int i = 0; i < 500 && !registry->Checked(); ++i) registry->WaitIdle(10);
  }
  platform::xam::OnlineSessions sessions(requests, users, net, registry.get());
  test::net_title::ScriptedServices services;
  PeerLobby hooks;
  title::net::SessionPlatform platform{&net, &net, &peers, &requests, &users, &sessions, &services};
  title::net::InstallNetGamePlatform(platform, hooks);
  title::net::MatchSession& session = *title::net::GetMatchSession();
  title::net::MatchSessionCore& c = session.core;

  PeerBoard board;
  title::net::MatchFrameState& match = *title::net::GetMatchFrameState();
  match.env = &board;
  std::mt19937 pads(static_cast<uint32_t>(o.Int("seed", host ? 1 : 2)));

  // One frame of the game program: the platform, the frame clock, the input stage (the pad,
  // then the match logic), the tasks and the late calls.
  long frame_count = 0;
  Clock::time_point next_frame = Clock::now();
  auto frame = [&] {
    ++frame_count;
    next_frame += std::chrono::milliseconds(frame_ms);
    std::this_thread::sleep_until(next_frame);
    requests.Pump();
    title::base::UpdateFrameTiming();
    const uint32_t local = match.localPlayer;
    if (local < 2) {
      board.sides[local].currentSet = {};
      title::net::DecodeOnlineInput(static_cast<uint8_t>(pads()), board.sides[local].currentSet);
    }
    title::net::RunMatchFrameLogic();
    title::base::RunTasks();
    title::base::DrawTasks();
    title::base::RunLateTaskCalls();
  };
  auto give_up = [&](const char* what) {
    std::printf("joined=%d applied=%u %s\n", match.localPlayer < 2 ? 1 : 0, match.appliedFrames, what);
    return 6;
  };

  uint8_t request[34] = {};
  request[title::net::kMsSlotCount] = 2;
  request[title::net::kMsLan] = lan ? 1 : 0;
  request[title::net::kMsHost] = host ? 1 : 0;
  uint8_t stats[128] = {};
  title::net::StartNetGame(request, stats);
  frame();
  if (title::net::IsNetGameRunning() == 0) {
    std::printf("joined=0 no session\n");
    return 3;
  }

  while (c.peerList.count() < 2 || title::net::TopSessionState(c) != (host ? 3 : 6)) {
    CheckDeadline("joining");
    if (frame_count > max_frames) return give_up("join");
    frame();
    if (c.sessionDone != 0 || title::net::TopSessionState(c) == 1) {
      std::printf("joined=0 trace=%s\n", title::net::TraceTextUtf8(c).c_str());
      return 4;
    }
  }
  std::printf("joined=1\n");

  // The match starts: both consoles in the peer table (the lobby's start is not run here), the
  // match task of the flow's match step, the program's restart at its versus point.
  c.peerTable.count = 2;
  c.peerTable.ids[0] = host ? c.peerList.First()->entry.peerId : c.peerList.At(1)->entry.peerId;
  c.peerTable.ids[1] = host ? c.peerList.At(1)->entry.peerId : c.peerList.First()->entry.peerId;
  c.matchStep = 10;
  title::net::StartBoardSession(host ? 0 : 1, 2);
  frame();
  title::net::ResumeBoardSession();
  bool marked = false;
  while (match.appliedFrames < static_cast<uint32_t>(frames) && title::net::IsMatchBrokenOff() == 0) {
    CheckDeadline("playing");
    if (mark_at > 0 && !marked && match.appliedFrames >= static_cast<uint32_t>(mark_at)) {
      marked = WriteFileAtomically(dir + "/" + side + ".mark", "mark\n");
    }
    if (frame_count > max_frames) return give_up("frames");
    // The program's online wait hook.
    if (title::net::IsMatchFrameRunning() != 0 && title::net::AreMatchInputsLive() == 0 && match.inputsLiveRequest == 0) {
      title::net::EnableMatchInputs();
    }
    frame();
  }
  const bool broken = title::net::IsMatchBrokenOff() != 0;
  // A few more frames, so that the peer gets the last blocks too.
  for (int i = 0; i < 120 && !broken; ++i) frame();
  std::printf("applied=%u held=%u delay=%d breakoffs=%u hash=%016llx broken_off=%d\n", match.appliedFrames,
              match.heldFrames, match.inputDelay, match.breakOffs,
              static_cast<unsigned long long>(title::net::MatchInputLogHash()), broken ? 1 : 0);
  title::net::CloseMatchInputLog();
  title::net::StopBoardSession();
  title::net::RequestNetGameStop();
  for (int i = 0; i < 60 && title::net::IsNetGameListed() != 0; ++i) frame();
  match.env = &title::net::TitleMatchEnvironment();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The online layer's values, as the game program takes them from the title's values file.
  title::net::SetNetTitleValues(&test::title_values::StandardNetValues());
  Options o;
  rex::SettingsRegistry settings;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--", 0) != 0) {
      std::printf("unexpected argument %s\n", a.c_str());
      return 2;
    }
    a = a.substr(2);
    const size_t eq = a.find('=');
    const std::string key = a.substr(0, eq), value = eq == std::string::npos ? "" : a.substr(eq + 1);
    if (key.rfind("net.", 0) == 0 || key.rfind("xam.", 0) == 0) {
      if (!settings.SetText(rex::SettingLayer::kCommandLine, key, value)) {
        std::printf("bad setting %s\n", argv[i]);
        return 2;
      }
    } else {
      o.values[key] = value;
    }
  }
  const long deadline = o.Int("deadline-ms", 30000);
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
  const std::string role = o.Get("role");
  if (role == "beacon-host") return RunBeaconHost(net, o);
  if (role == "beacon-search") return RunBeaconSearch(net, o);
  if (role == "lobby") return RunLobby(net, settings, o);
  if (role == "match") return RunMatch(net, settings, o);
  std::printf("unknown role '%s'\n", role.c_str());
  return 2;
}
