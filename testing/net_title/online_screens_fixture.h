// The online screens on a screen harness, for the drawing tests, the picture tests and the
// benchmark: the match session with its platform (recording peers, scripted services) and lobby
// installed, a task whose draw runs what a test gives it, the lobby windows made and opened on
// demand, players added to the roster, and the icons the draws chose, in order.
//
// `Harness` is the screen harness (or one made from it); StartOnlineScreens runs after its
// set-up, EndOnlineScreens before its tear-down (SetUp and TearDown do both for a test).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testing/frontend/frontend_harness.h"
#include "testing/net_title/recording_peers.h"
#include "testing/net_title/scripted_services.h"
#include "title/core/app/app.h"
#include "title/frontend/frontend.h"
#include "title/net/lobby/online_lobby.h"

namespace title::net {

// Runs the draw it is given in the frame's draw pass.
class OnlineDrawTask final : public base::Task {
 public:
  std::function<void()> draw;
  void OnDraw() override {
    if (draw) draw();
  }
};

template <class Harness>
class OnlineScreensFixture : public Harness {
 public:
  static constexpr int32_t kIconSlot = 6;  // the draw slot of the screens' texts and icons
  static MatchSession& S() { return *GetMatchSession(); }
  static MatchSessionCore& C() { return S().core; }
  // The harness's text of message `id`.
  static std::string M(int32_t id) { return "<" + std::to_string(id) + ">"; }
  // The icons the last frame's draws queued (the sprites of the texts' slot), in order.
  std::vector<uint32_t> Icons() const {
    std::vector<uint32_t> icons;
    for (const test::frontend::JournalQuad& q : this->journal().quads) {
      if (q.kind == test::frontend::JournalQuad::kSprite && q.slot == kIconSlot) icons.push_back(q.id);
    }
    return icons;
  }

  // False when the draw task could not start.
  bool StartOnlineScreens() {
    InitNetGameGlobals();
    services_.signed_in_mask = 1;
    platform_.peers = &peers_;
    platform_.services = &services_;
    lobby_.emplace(*GetMatchSession());
    InstallNetGamePlatform(platform_, *lobby_);
    const bool started = base::StartTask(task_, "OnlineScreens") == 1;
    for (frontend::MenuWindow& w : S().lobbyWindows) frontend::InitWindow(w);
    S().promptAnchorA[0] = 1200.0f;
    S().promptAnchorB[0] = 100.0f;
    S().promptAnchorB[1] = 640.0f;
    return started;
  }
  void EndOnlineScreens() {
    task_.draw = nullptr;
    for (frontend::MenuWindow& w : S().lobbyWindows) frontend::ResetWindow(w);
    for (uint32_t& h : S().lobbySceneObjects) {
      if (h != 0) frontend::ReleaseSceneObject(h);
      h = 0;
    }
    base::EndTask(task_);
    this->FramesUntil([&] { return base::IsTaskListed(task_) == 0; }, 10);
    this->Frames(2);
    DestroyNetGameGlobals();
    lobby_.reset();
  }

  // Opens lobby window `window` with `kind` and runs frames until it is open.
  bool OpenFully(uint32_t window, int32_t kind) {
    frontend::OpenWindow(S().lobbyWindows[window], kind);
    for (int i = 0; i < 8 && !frontend::IsWindowOpen(S().lobbyWindows[window]); ++i) {
      frontend::UpdateWindow(S().lobbyWindows[window]);
      this->Frame();
    }
    return frontend::IsWindowOpen(S().lobbyWindows[window]);
  }
  // One frame whose draw pass runs `draw` with the prompt flag set to `prompt_drawn` first.
  void DrawFrame(const std::function<void()>& draw, uint8_t prompt_drawn = 0) {
    task_.draw = [&, prompt_drawn] {
      S().promptDrawn = prompt_drawn;
      draw();
    };
    this->Frame();
    task_.draw = nullptr;
  }
  PeerDescription* AddPlayer(uint32_t peer_id, const char16_t* name, uint16_t latency = 20) {
    PeerDescription d;
    d.peerId = peer_id;
    d.xuid = 0x9000 + peer_id;
    d.rttMedian = latency;
    std::char_traits<char16_t>::copy(d.playerName, name, std::char_traits<char16_t>::length(name));
    return &AppendPeerNode(C().peerList, d)->entry;
  }
  // Lists the roster in order as the lobby rows.
  static void ListRoster() {
    S().lobbyListA.count = 0;
    for (PeerNode* n = C().peerList.First(); n != nullptr && S().lobbyListA.count < 8; n = C().peerList.Next(n)) {
      S().lobbyListA.storage[S().lobbyListA.count++] = &n->entry;
    }
  }
  // A session advertised as the search lists hold them.
  static SessionAdvert Advert(const char16_t* name, uint32_t players, uint32_t capacity, uint16_t latency,
                              uint8_t settled) {
    SessionAdvert a;
    std::char_traits<char16_t>::copy(a.hostName, name, std::char_traits<char16_t>::length(name));
    a.filledSlots = players;
    a.publicSlots = capacity;
    a.rttMedian = latency;
    a.latencySettled = settled;
    return a;
  }
  // Makes hidden scene objects (front-end item 0, track 115) in `lobbySceneObjects` at `slots`.
  static void MakeRowObjects(std::initializer_list<uint32_t> slots) {
    frontend::SceneObjectDesc desc;
    frontend::InitSceneObjectDesc(&desc);
    desc.itemId = 0;
    desc.trackId = 115;
    for (uint32_t i : slots) {
      S().lobbySceneObjects[i] = frontend::CreateSceneObject(&desc);
      frontend::SetSceneObjectHidden(S().lobbySceneObjects[i], true);
    }
  }

  test::net_title::RecordingPeers peers_;
  test::net_title::ScriptedServices services_;
  SessionPlatform platform_;
  std::optional<OnlineLobby> lobby_;
  OnlineDrawTask task_;

 protected:
  void SetUp() override {
    Harness::SetUp();
    ASSERT_TRUE(StartOnlineScreens());
  }
  void TearDown() override {
    EndOnlineScreens();
    Harness::TearDown();
  }
};

}  // namespace title::net
