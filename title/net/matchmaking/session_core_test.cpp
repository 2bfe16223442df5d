/*
 * Drives a match session core through its state stack, its start and its close, and checks what
 * each leaves behind. The table test swaps in scripted handlers, puts the core into a chosen
 * stack, step and end reason, runs one action and compares the resulting stack, reason, handler
 * calls and trace text. The handlers are plain functions, so they share their script and their
 * call log through two globals that have to be reset between cases. The other two tests leave the
 * core's state table alone and look at the socket, peer endpoint, requests and heap around init
 * and close.
 */
#include "title/net/matchmaking/session_core.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testing/net_title/session_world.h"
#include "testing/memory/memory_fixture.h"
#include "title/net/matchmaking/matchmaking_constants.h"
#include "testing/journal/call_journal.h"

namespace title::net {
namespace {

using test::net_title::SessionWorld;

// A scripted state table: every handler records itself ("enter3") and answers from g_results.
std::vector<std::string> g_calls;
// Also holds three keys no handler reads: "pump", "signed_in" and "online", which the case loop
// turns into the recording peer's result and the world's service flags.
std::map<std::string, int32_t> g_results;

// The state and slot are template arguments because a plain function pointer cannot carry them:
// Scripted<3, 0> logs "enter3" and returns 0 unless g_results has that key.
template <int State, int Slot>
int32_t Scripted(MatchSessionCore&) {
  // The order must match the slot numbers that Row passes.
  static const char* kSlots[] = {"enter", "update", "third", "leave", "resume"};
  const std::string name = kSlots[Slot] + std::to_string(State);
  g_calls.push_back(name);
  auto it = g_results.find(name);
  return it == g_results.end() ? 0 : it->second;
}

template <int S>
constexpr SessionStateEntry Row() {
  // The third handler is null, so every path exercised here has to get by without it.
  return {&Scripted<S, 0>, &Scripted<S, 1>, nullptr, &Scripted<S, 3>, &Scripted<S, 4>};
}
// A row's position is its state number. A larger kStateCount would still compile, with the added
// rows holding no scripted handlers.
constexpr SessionStateEntry kScriptedTable[kStateCount] = {Row<0>(), Row<1>(), Row<2>(), Row<3>(),
                                                           Row<4>(), Row<5>(), Row<6>(), Row<7>()};

class SessionCoreTest : public memory::MemoryTest {
 protected:
  void SetUp() override {
    MemoryTest::SetUp();
    memory::InitMemoryManager();
    world_ = std::make_unique<SessionWorld>();
    rig_ = &world_->Add("Ada", /*recording_peers=*/true);
    g_calls.clear();
    g_results.clear();
  }
  void TearDown() override {
    // The world goes before the base fixture tears down, the reverse of SetUp. From here rig_
    // dangles, since it points into the world.
    world_.reset();
    MemoryTest::TearDown();
  }
  MatchSessionCore& core() { return *rig_->core; }
  // The last element is the running state: {0, 3} is state 3 on top of state 0.
  std::vector<uint32_t> Stack() { return {core().stateStack.begin(), core().stateStack.end()}; }

  std::unique_ptr<SessionWorld> world_;
  test::net_title::SessionRig* rig_ = nullptr;
};

TEST_F(SessionCoreTest, StateStackEdgesAsATable) {
  struct Case {
    const char* what;
    std::vector<uint32_t> stack;
    uint32_t end_reason;
    uint32_t match_step;
    std::map<std::string, int32_t> results;
    std::function<void(MatchSessionCore&)> act;
    // Where the failure state lands depends on what failed. From {0, 3}, a failed leave has
    // already dropped 3 and gives {0, 1}, while a failed update keeps it and gives {0, 3, 1}.
    std::vector<uint32_t> stack_after;
    // Entering state 1 with no reason set derives one from the match step: in these cases steps 4
    // and 5 give 4, while 2, 3, 9 and 0xFFFFFFFF give 6.
    uint32_t end_reason_after;
    // Compared whole, so an extra call or a different order fails the case.
    std::vector<std::string> calls;
    std::string trace;  // a part of the trace text, "" for none
  };
  const Case cases[] = {
      {"failure on top of failure changes nothing", {0, 1}, 0, 9, {},
       [](MatchSessionCore& c) { ChangeSessionState(c, 1); }, {0, 1}, 0, {}, ""},
      {"failure at step 3 gives reason 6", {0}, 0, 3, {}, [](MatchSessionCore& c) { ChangeSessionState(c, 1); },
       {0, 1}, 6, {"enter1"}, ""},
      {"failure at step 4 gives reason 4", {0}, 0, 4, {}, [](MatchSessionCore& c) { ChangeSessionState(c, 1); },
       {0, 1}, 4, {"enter1"}, ""},
      {"a step word that reads negative gives 6", {0}, 0, 0xFFFFFFFFu, {},
       [](MatchSessionCore& c) { ChangeSessionState(c, 1); }, {0, 1}, 6, {"enter1"}, ""},
      {"a reason already set stays", {0}, 5, 9, {}, [](MatchSessionCore& c) { ChangeSessionState(c, 1); }, {0, 1}, 5,
       {"enter1"}, ""},
      {"a failed enter is replaced by the failure state", {0}, 0, 9, {{"enter2", -5}},
       [](MatchSessionCore& c) { ChangeSessionState(c, 2); }, {0, 1}, 6, {"enter2", "enter1"}, "state 2"},
      {"popping the only state empties the stack", {0}, 0, 0, {},
       [](MatchSessionCore& c) { PopSessionState(c, kResumeBelow); }, {}, 0, {"leave0"}, ""},
      {"leaving the failure state for 7 is ignored", {0, 1}, 4, 9, {},
       [](MatchSessionCore& c) { PopSessionState(c, 7); }, {0, 1}, 4, {}, ""},
      {"a state replaced by 7", {0, 3}, 0, 4, {}, [](MatchSessionCore& c) { PopSessionState(c, 7); }, {0, 7}, 0,
       {"leave3", "enter7"}, ""},
      {"a pop resumes the state below", {0, 3}, 0, 4, {},
       [](MatchSessionCore& c) { PopSessionState(c, kResumeBelow); }, {0}, 0, {"leave3", "resume0"}, ""},
      {"a failed leave still pops, resumes nothing and fails", {0, 3}, 0, 4, {{"leave3", -2}},
       [](MatchSessionCore& c) { PopSessionState(c, 7); }, {0, 1}, 4, {"leave3", "enter1"}, "state 3"},
      {"a failed resume fails", {0, 3}, 0, 2, {{"resume0", -3}},
       [](MatchSessionCore& c) { PopSessionState(c, kResumeBelow); }, {0, 1}, 6, {"leave3", "resume0", "enter1"},
       "state 0"},
      {"a failed peer pump skips the update and fails", {0, 3}, 0, 5, {{"pump", -7}},
       [](MatchSessionCore& c) { EXPECT_EQ(UpdateMatchSession(c), -7); }, {0, 3, 1}, 4, {"enter1"}, ""},
      {"the failure state updates even when the pump fails", {0, 1}, 4, 5, {{"pump", -7}},
       [](MatchSessionCore& c) { EXPECT_EQ(UpdateMatchSession(c), -7); }, {0, 1}, 4, {"update1"}, ""},
      {"a failed update fails the frame", {0, 3}, 0, 5, {{"update3", -9}},
       [](MatchSessionCore& c) { EXPECT_EQ(UpdateMatchSession(c), -9); }, {0, 3, 1}, 4, {"update3", "enter1"}, ""},
      {"signed out at step 19 only marks the loss", {0, 1}, 4, 19, {{"signed_in", 0}},
       [](MatchSessionCore& c) {
         EXPECT_EQ(UpdateMatchSession(c), 1) << "the failure state's result is not read: the pump's stays";
         EXPECT_EQ(c.linkLost, 1);
       },
       {0, 1}, 4, {"update1"}, ""},
      {"signed out at step 5 fails", {0, 3}, 0, 5, {{"signed_in", 0}},
       [](MatchSessionCore& c) {
         // update3 itself answers 0, so this result comes from the lost sign-in.
         EXPECT_EQ(UpdateMatchSession(c), kEFail);
         EXPECT_EQ(c.linkLost, 1);
       },
       {0, 3, 1}, 4, {"update3", "enter1"}, ""},
      {"a lost online link during match play changes nothing", {0, 3}, 0, 10, {{"online", 0}},
       [](MatchSessionCore& c) {
         EXPECT_EQ(UpdateMatchSession(c), 0);
         EXPECT_EQ(c.linkLost, 0);
       },
       {0, 3}, 0, {"update3"}, ""},
      {"an empty stack is no state: the session is done", {}, 0, 0, {},
       [](MatchSessionCore& c) {
         EXPECT_EQ(UpdateMatchSession(c), 0);
         EXPECT_EQ(c.sessionDone, 1);
       },
       {}, 0, {}, ""},
  };
  // All cases run on the same core, so each field that one case can change is set again here. A
  // linkLost of 1 left by the sign-out at step 5 would fail the case after it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MatchSessionCore& s = core();
    s.stateTable = kScriptedTable;
    s.stateStack.assign(c.stack.begin(), c.stack.end());
    s.endReason = c.end_reason;
    s.matchStep = c.match_step;
    s.linkLost = 0;
    s.sessionDone = 0;
    std::memset(s.traceText, 0, sizeof s.traceText);
    g_calls.clear();
    g_results = c.results;
    // The default of 1 differs from the handlers' default of 0, so the value UpdateMatchSession
    // returns shows whether it came from the pump or from the state's update.
    rig_->recording->pump_result = g_results.count("pump") ? g_results["pump"] : 1;
    world_->services().signed_in = g_results.count("signed_in") ? g_results["signed_in"] != 0 : true;
    world_->services().online = g_results.count("online") ? static_cast<uint8_t>(g_results["online"]) : 1;
    c.act(s);
    EXPECT_EQ(Stack(), c.stack_after);
    EXPECT_EQ(s.endReason, c.end_reason_after);
    EXPECT_EQ(g_calls, c.calls);
    // An empty expectation is still a check: failures of the pump or an update must leave no text,
    // unlike those of enter, leave and resume.
    if (c.trace.empty()) {
      EXPECT_EQ(TraceTextUtf8(s), "");
    } else {
      EXPECT_NE(TraceTextUtf8(s).find(c.trace), std::string::npos) << TraceTextUtf8(s);
    }
  }
}

TEST_F(SessionCoreTest, InitOpensLinkSocketAndStateAndCloseGivesEverythingBack) {
  memory::HeapWalk before;
  // Counted before init, so the comparison at the end covers everything init allocates from this
  // heap.
  memory::GetHeap(6)->CheckInvariants(&before);
  SessionWorld::SetMatchSettings(core(), true, true);
  ASSERT_EQ(InitMatchSession(core()), 0);
  EXPECT_EQ(Stack(), std::vector<uint32_t>{0});
  EXPECT_NE(core().gameSocket, kNoHandle);
  EXPECT_EQ(core().peerEndpoint, 0x77u);
  EXPECT_EQ(core().searchCursor, -1);
  EXPECT_EQ(core().peerTable.ids[0], kNoPeerId);

  // Pending requests: the session's own are cancelled, the delete is left alone.
  auto& requests = rig_->requests;
  // No frame runs in this test, so both requests are still pending when the session closes, and
  // any change of status is the close's doing.
  requests.StartAfterFrames(&core().statsRequest, 1000, [] { return platform::xam::RequestOutcome{}; });
  requests.StartAfterFrames(&core().deleteRequest, 1000, [] { return platform::xam::RequestOutcome{}; });
  EXPECT_EQ(CloseMatchSession(core()), 0);
  EXPECT_EQ(core().statsRequest.status, platform::xam::kErrorOperationAborted);
  EXPECT_EQ(core().deleteRequest.status, platform::xam::kErrorIoPending);
  EXPECT_TRUE(core().stateStack.empty());
  EXPECT_EQ(core().gameSocket, kNoHandle);
  EXPECT_EQ(rig_->recording->closes, std::vector<uint32_t>{0x77});
  // The request still refers to a field inside the core, so it is withdrawn before the core is
  // destroyed.
  requests.CancelSystemRequest(&core().deleteRequest);

  memory::HeapWalk after;
  memory::GetHeap(6)->CheckInvariants(&after);
  EXPECT_EQ(after.in_use_count, before.in_use_count) << "the session's title blocks were not all freed";
}

TEST_F(SessionCoreTest, InitWithoutAGameSocketFailsAndLeavesNoState) {
  // Port 1000 of this console is taken already.
  auto& net = *rig_->stack;
  const uint32_t s = net.NetDll_socket(1, 2, 2, 254);
  platform::net::XSockAddrIn local;
  local.family = 2;
  local.port = kGameSocketPort;
  // Without this bind the port would be free and the failure expected below would not be provoked.
  // The socket stays open until the end to keep the port taken.
  ASSERT_EQ(net.NetDll_bind(1, s, &local, sizeof local), 0);
  EXPECT_EQ(InitMatchSession(core()), kEFail);
  EXPECT_TRUE(core().stateStack.empty());
  EXPECT_EQ(core().gameSocket, kNoHandle);
  // With no state on the stack, an update reports success and marks the session done.
  EXPECT_EQ(UpdateMatchSession(core()), 0);
  EXPECT_EQ(core().sessionDone, 1);
  CloseMatchSession(core());
  net.NetDll_closesocket(1, s);
}

}  // namespace
}  // namespace title::net
