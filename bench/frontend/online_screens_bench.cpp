// The online screens' draws per frame on the recording device (journal off), over the screen-test
// harness, against a baseline of the same texts through FormatText in the same run:
// - OnlineScreens: one frame of the four online draws with all their windows open (the status
//   box; the search list of four sessions with its details; the lobby list of four players in
//   3 + 2 slots with the countdown, settings and details; the match screen of two ranked players)
//   as the online screen's update draws them;
// - OnlineScreensFormatText: the same strings at the same pens, colours and slots laid out and
//   queued by FormatText alone.
// Each frame clears the queue, draws and runs the overlay pass. The counter "allocations" gives the
// title allocations of one frame, "texts" the texts of one frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/frontend/screen_bench.h"
#include "title/net/lobby/online_lobby.h"
#include "testing/net_title/online_screens_fixture.h"
#include "testing/title_values/net_values.h"

namespace {

using namespace bench_frontend;
namespace net = title::net;

class OnlineScreensBench final : public net::OnlineScreensFixture<HarnessBench> {
 public:
  OnlineScreensBench() {
    StartOnlineScreens();
    OpenFully(net::kWindowStatus, 38);
    OpenFully(net::kWindowSearchList, 33);
    OpenFully(net::kWindowSearchDetails, 9);
    OpenFully(net::kWindowLobbyList, 33);
    OpenFully(net::kWindowListDetails, 9);
    OpenFully(net::kWindowMatch, 34);
    net::MatchSessionCore& c = C();
    c.matchStep = 4;
    c.maxPublicSlots = 3;
    c.maxPrivateSlots = 2;
    c.lobbyCountdown = 1800;
    c.matchSettings[net::kMsRanked] = 1;
    c.sessionSettings.options[2] = 3;
    const char16_t* names[] = {u"ME", u"RIVAL", u"GUEST", u"FRIEND"};
    std::vector<net::PeerDescription*> players;
    for (uint32_t p = 0; p < 4; ++p) {
      players.push_back(AddPlayer(p + 1, names[p], static_cast<uint16_t>(20 + 120 * p)));
      players.back()->counters.rankValue = 3 + p;
      players.back()->counters.total = 20;
      players.back()->counters.firstCount = 5 * p;
    }
    ListRoster();
    S().lobbyListB.count = 2;
    S().lobbyListB.storage = {players[0], players[1]};
    for (uint32_t r = 0; r < 4; ++r) {
      c.searchResults.push_back(Advert(names[r], 1 + r % 3, 4, static_cast<uint16_t>(30 + 90 * r), 1));
    }
    c.searchCursor = 1;
    task_.draw = Draw;
    Frame();
    task_.draw = nullptr;
    texts_ = Collect(journal());
    recorder().SetRecording(false);
  }
  ~OnlineScreensBench() override { EndOnlineScreens(); }
  static void Draw() { net::UpdateOnlineScreen(S()); }

  std::vector<QueuedText> texts_;
};

void OnlineScreens(benchmark::State& state) {
  OnlineScreensBench bench;
  state.counters["texts"] = static_cast<double>(bench.texts_.size());
  RunFrames(state, OnlineScreensBench::Draw);
}
BENCHMARK(OnlineScreens)->Unit(benchmark::kMicrosecond);

void OnlineScreensFormatText(benchmark::State& state) {
  OnlineScreensBench bench;
  state.counters["texts"] = static_cast<double>(bench.texts_.size());
  RunFrames(state, [&] {
    fe::TextElement element;
    InitBodyElement(element, 1, 2, test::title_values::StandardNetValues().textHeight);
    FormatAll(bench.texts_, element);
  });
}
BENCHMARK(OnlineScreensFormatText)->Unit(benchmark::kMicrosecond);

}  // namespace
