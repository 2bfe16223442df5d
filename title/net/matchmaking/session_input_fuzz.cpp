// What outside data does to the session: a host's (or a client's) lobby with two peers on a
// recording peer library, then either a run of messages from the input on the peers'
// connections, on an unknown one and on a join request's, or the input as the platform's
// session search results; or a console that has asked a host to join, then the host's link
// events (the accept reply with its roster, a refusal with its code, a loss) and messages. Whatever
// the bytes claim, the session's tables must stay inside their bounds (the sanitizers watch
// every access) and the core must close cleanly.
//
// Input: byte 0 picks the role (bit 0: host), the match step (bits 1-3), the joining console
// (bit 6) and search results (bit 7, with quick match when bit 1 is set); then records of
// [choice, length (2 bytes, little-endian), payload], or the search result buffer, which the
// search state reads, ranks and, with quick match, takes one session of. This console's player
// is "Hana": a result whose host has that name is its own session. For the lobby a record's choice picks the connection
// (bits 0-1), a join request (bit 2), a frame after it (bit 3) and the loss of the connection
// in place of a message (bit 4); for the joining console the
// event (bits 0-1: accepted, refused, lost, a message), another connection than the host's
// (bit 2), a frame after it (bit 3), a non-zero status (bit 4) and the host node's context
// (bit 5).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/net/peer_link.h"
#include "platform/xam/online_sessions.h"
#include "rex/base/byte_order.h"
#include "rex/base/log.h"
#include "testing/kernel/kernel_fake.h"
#include "rex/memory/guest_arena.h"
#include "testing/net_title/session_world.h"
#include "title/memory/memory.h"
#include "title/net/matchmaking/matchmaking_constants.h"
#include "title/net/matchmaking/session_core.h"

namespace {

using namespace title::net;

constexpr title::memory::HeapDescriptor kHeaps[4] = {
    {0, 1u << 20, 32, "fuzz.system"},
    {2, 4u << 20, 32, title::memory::kWriteCombinedHeapName},
    {4, 1u << 20, 128, "fuzz.gpu"},
    {6, 4u << 20, 32, "fuzz.main"},
};

XnAddr ConsoleAddress(uint8_t n) {
  platform::net::XnAddrFields f;
  f.ip = 0xC0000210u + n;
  f.game_port = 2000;
  f.link_port = 2001;
  f.qos_port = 2002;
  f.nonce[0] = n;
  return platform::net::MakeXnAddr(f);
}

void AddPeer(test::net_title::SessionRig& rig, uint8_t n, uint32_t peer_id, uint32_t connection) {
  PeerDescription d;
  d.address = ConsoleAddress(n);
  d.peerId = peer_id;
  d.connection = connection;
  d.playerCount = 1;
  d.xuid = 0x1000 + n;
  rig.recording->states[connection] = platform::net::kPeerStateConnected;
  AppendPeerNode(rig.core->peerList, d);
}

// A lobby in the state the role's session reaches after its peers joined; false when the
// session could not be made (the input is then skipped).
bool MakeLobby(test::net_title::SessionRig& rig, bool host, uint8_t step) {
  MatchSessionCore& core = *rig.core;
  test::net_title::SessionWorld::SetMatchSettings(core, host, true, 4, 0);
  if (InitMatchSession(core) != 0) return false;
  core.isHost = host ? 1 : 0;
  PeerDescription own;
  rig.stack->NetDll_DAzaGetTitleXnAddr(1, &own.address);
  own.playerCount = 1;
  own.versionMagic = kVersionMagic;
  own.xuid = rig.users->Xuid(0);
  own.linkIndex = 0xFFFFFFFFu;
  own.peerId = 0;
  std::copy_n(u"Hana", 4, own.playerName);
  AppendPeerNode(core.peerList, own);
  core.nextPeerId = 3;
  core.livePlayerCount = 1;
  uint64_t nonce = 0;
  platform::xam::XSessionInfo info;
  if (rig.sessions->CreateOnlineSession(host ? 0x21 : 0x20, 0, 8, 0, &nonce, &info, nullptr, &core.liveSession) != 0)
    return false;
  core.sessionInfo.sessionId = info.session_id;
  if (AddLocalUserToLiveSession(core) != 0) return false;
  AddPeer(rig, 1, 1, 0x201);
  AddPeer(rig, 2, 2, 0x202);
  core.peerTable = {2, {1, 2}};
  core.matchStep = step;
  core.stateStack = {0, 2, static_cast<uint32_t>(host ? 3 : 6)};
  return true;
}

// A console that has asked the host at ConsoleAddress(1) to join (state 5): its own node, at
// ConsoleAddress(9) so that the inputs can name it, and the host's, on connection 0x400.
bool MakeJoiner(test::net_title::SessionRig& rig) {
  MatchSessionCore& core = *rig.core;
  test::net_title::SessionWorld::SetMatchSettings(core, false, true, 4, 0);
  if (InitMatchSession(core) != 0) return false;
  core.isHost = 0;
  PeerDescription own;
  own.address = ConsoleAddress(9);
  own.playerCount = 1;
  own.versionMagic = kVersionMagic;
  own.xuid = rig.users->Xuid(0);
  own.linkIndex = 0xFFFFFFFFu;
  AppendPeerNode(core.peerList, own);
  core.livePlayerCount = 1;
  uint64_t nonce = 0;
  platform::xam::XSessionInfo info;
  if (rig.sessions->CreateOnlineSession(0x20, 0, 8, 0, &nonce, &info, nullptr, &core.liveSession) != 0) return false;
  core.sessionInfo.sessionId = info.session_id;
  core.sessionInfo.hostAddress = ConsoleAddress(1);
  if (AddLocalUserToLiveSession(core) != 0) return false;
  PeerNode* host = AppendPeerNode(core.peerList, PeerDescription{});
  if (host == nullptr) return false;
  host->entry.connection = 0x400;
  rig.recording->states[0x400] = platform::net::kPeerStatePending;
  core.matchStep = 4;
  core.stateStack = {0, 2, 5};
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    rex::log::SetConsoleEnabled(false);
    rex::log::SetThreshold(rex::log::Level::kOff);
    return true;
  }();
  (void)ready;
  if (size < 1) return 0;
  rex::memory::ScopedGuestArena arena;
  rex::kernel::ResetKernelForTest();
  title::memory::ResetMemoryManager();
  title::memory::SetHeapDescriptors(kHeaps);
  title::memory::InitMemoryManager();
  {
    auto world = std::make_unique<test::net_title::SessionWorld>();
    test::net_title::SessionRig& rig = world->Add("Hana", true);
    const bool host = (data[0] & 1) != 0;
    const uint8_t steps[8] = {4, 5, 8, 9, 10, 11, 13, 14};
    if ((data[0] & 0x80) != 0 && size > 1) {
      if (MakeLobby(rig, host, 4)) {
        MatchSessionCore& core = *rig.core;
        core.searchBuffer = title::memory::OperatorNewNothrow(static_cast<uint32_t>(size - 1));
        if (core.searchBuffer != 0) {
          core.searchBufferSize = static_cast<uint32_t>(size - 1);
          std::memcpy(title::memory::HostPointer(core.searchBuffer), data + 1, size - 1);
          core.searchPending = 1;
          core.liveRequest = platform::xam::XOverlapped{};
          // The search state's steps: the results read, then their QoS pass and, with quick
          // match, the pick of one found session (the join that follows), a frame after each.
          core.isHost = 0;
          core.matchSettings[kMsLan] = 0;  // a search of the online sessions
          core.matchSettings[kMsQuickMatch] = (data[0] & 2) != 0 ? 1 : 0;
          (void)PumpLiveSearch(core);
          for (int n = 0; n < 4; ++n) {
            world->Frame();
            (void)OnUpdateSearchState(core);
          }
        }
      }
    } else if ((data[0] & 0x40) != 0) {
      if (MakeJoiner(rig)) {
        MatchSessionCore& core = *rig.core;
        const uint32_t host_context = PeerNodeContext(core, core.peerList.At(1));
        static const uint32_t kSubKinds[3] = {platform::net::kPeerConnected, platform::net::kPeerRefused,
                                              platform::net::kPeerLost};
        size_t at = 1;
        for (int n = 0; n < 16 && at + 3 <= size; ++n) {
          const uint8_t which = data[at];
          const size_t length = std::min<size_t>(rex::LoadLe16(data + at + 1), size - at - 3);
          std::vector<uint8_t> payload(data + at + 3, data + at + 3 + length);
          at += 3 + length;
          const bool message = (which & 3) == 3;
          auto& event = rig.recording->Queue(
              message ? platform::net::kPeerEventMessage : platform::net::kPeerEventConnection, payload);
          if (!message) {
            event.sub_kind = kSubKinds[which & 3];
            event.result = event.sub_kind == platform::net::kPeerConnected ? 0 : platform::net::kPeerErrorRefused;
          }
          event.connection = (which & 4) != 0 ? 0x999 : 0x400;
          event.status = (which & 0x10) != 0 ? 1 : 0;
          event.context = event.context_b = (which & 0x20) != 0 ? host_context : 0;
          PumpPeerEvents(core);
          if ((which & 8) != 0) world->Frame();
        }
      }
    } else if (MakeLobby(rig, host, steps[(data[0] >> 1) & 7])) {
      static const uint32_t kConnections[4] = {0x201, 0x202, 0x999, 0x301};
      size_t at = 1;
      for (int n = 0; n < 16 && at + 3 <= size; ++n) {
        const uint8_t which = data[at];
        const size_t length = std::min<size_t>(rex::LoadLe16(data + at + 1), size - at - 3);
        std::vector<uint8_t> payload(data + at + 3, data + at + 3 + length);
        at += 3 + length;
        const bool request = (which & 4) != 0;
        const uint32_t connection = kConnections[which & 3];
        if ((which & 0x10) != 0) {
          auto& lost = rig.recording->Queue(platform::net::kPeerEventConnection, payload);
          lost.sub_kind = platform::net::kPeerLost;
          lost.connection = connection;
          for (PeerNode* node = rig.core->peerList.First(); node != nullptr; node = rig.core->peerList.Next(node)) {
            if (node->entry.connection == connection) lost.context = lost.context_b = PeerNodeContext(*rig.core, node);
          }
        } else {
          rig.recording
              ->Queue(request ? platform::net::kPeerEventRequest : platform::net::kPeerEventMessage, payload)
              .connection = connection;
        }
        PumpPeerEvents(*rig.core);
        if ((which & 8) != 0) world->Frame();
      }
    }
    CloseMatchSession(*rig.core);
  }
  title::memory::ResetMemoryManager();
  rex::kernel::ResetKernelForTest();
  return 0;
}
