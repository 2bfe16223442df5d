// The controller over small tables whose handlers follow a script: request sequences frame by
// frame, the refused requests, the pause answer, and the check of the tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testing/core/flow_tables.h"
#include "rex/base/log.h"
#include "testing/core/game_flow.h"
#include "title/core/flow/flow.h"
#include "title/core/flow/flow_constants.h"
#include "title/frontend/frontend.h"
#include "title/frontend/menus/upper_services.h"

namespace title::core {
namespace {

// Each handler writes its name; enter and leave handlers finish unless the script says
// otherwise, update handlers wait.
struct Script {
  // Names are added before the scripted action runs, so the log keeps the call order even when an
  // action makes a flow request.
  std::vector<std::string> log;
  // Keyed by the handler's name; the action's result replaces the fallback, so true ends the
  // handler's phase and false keeps it waiting.
  std::map<std::string, std::function<bool()>> actions;
};
// The table rows hold plain functions without arguments, so the handlers can reach their script
// only through a global.
Script g_script;

// Logs the name first, then answers with the scripted action if there is one and with the fallback
// otherwise.
bool Call(const char* name, bool fallback) {
  g_script.log.push_back(name);
  auto it = g_script.actions.find(name);
  return it == g_script.actions.end() ? fallback : it->second();
}

// The stringized name is both the log entry and the key into the actions, so a script for S0u must
// use exactly "S0u".
#define SCRIPTED(name, fallback) \
  bool name() { return Call(#name, fallback); }
SCRIPTED(M0e, true)
SCRIPTED(M0u, false)
SCRIPTED(M0l, true)
SCRIPTED(M1e, true)
SCRIPTED(M1u, false)
SCRIPTED(M1l, true)
SCRIPTED(M2l, true)
SCRIPTED(S0e, true)
SCRIPTED(S0u, false)
SCRIPTED(S0l, true)
SCRIPTED(S1e, true)
SCRIPTED(S1u, false)
SCRIPTED(S1l, true)
SCRIPTED(S2e, true)
SCRIPTED(S2u, false)
SCRIPTED(S2l, true)
SCRIPTED(S3e, true)
SCRIPTED(S3u, false)
SCRIPTED(S3l, true)
#undef SCRIPTED

// Mode 0 runs steps 0, 1, 2 and goes on to mode 1; mode 1 runs 3, 1 and goes back to mode 0;
// mode 2 has no steps. Only step 1 is pausable.
constexpr FlowStepDescriptor kSteps[] = {
    {0, 0, S0e, S0u, S0l},
    {1, 1, S1e, S1u, S1l},
    {2, 0, S2e, S2u, S2l},
    {3, 0, S3e, S3u, S3l},
};
// Step 1 is in both lists on purpose: when mode 0 finishes at step 0, its next step 1 is also
// valid in mode 1. Started at step 1 instead, mode 0 has step 2 next, which mode 1 does not list,
// and that gives the fallback to step 3.
constexpr FlowModeDescriptor kModes[] = {
    {0, M0e, M0u, M0l, FlowStepList(0, 1, 2), 1},
    {1, M1e, M1u, M1l, FlowStepList(3, 1), 0},
    {2, nullptr, nullptr, M2l, FlowStepList(), 0},
};
// The third member, the request rules, stays empty because only the table check test needs rules.
// The fixture hands this object over by address, so it has to outlive the tests.
constexpr FlowTables kTables{kModes, kSteps, {}};

// The controller, the selected tables and the script are all global, so they are put back on both
// sides of a test.
class FlowControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGameFlow();
    test::core::UseFlowTables(&kTables);
    g_script = {};
  }
  void TearDown() override {
    // A null pointer selects the production tables again; the tests of the real start-up make the
    // same call before InitGameFlow.
    test::core::UseFlowTables(nullptr);
    ResetGameFlow();
    // Scripted actions may capture a test's locals by reference, as the M0e counter does, so they
    // must not stay behind in the global script.
    g_script = {};
  }
};

// Joins the names with single spaces and empties the log, so the next call shows only what ran
// since this one; a frame without handlers gives an empty string.
std::string TakeLog() {
  std::string s;
  for (const std::string& e : g_script.log) s += (s.empty() ? "" : " ") + e;
  g_script.log.clear();
  return s;
}

// The state after one frame: the handlers that ran, in order, then mode, step, both phases and
// the pause answer.
struct Frame {
  // Runs just before the frame's update, so its requests are already pending when the controller
  // starts the frame; may be empty.
  std::function<void()> before;
  const char* handlers;
  int32_t mode;
  int32_t step;
  // As the cases show, 0 is entering, 1 running and 2 leaving; the step phase also reads 0 in a
  // mode without steps.
  uint32_t mode_phase;
  uint32_t step_phase;
  bool pausable;
};

// One start of mode 0 and the frames that follow it; the frames build on each other, so their
// order matters.
struct Case {
  const char* what;
  int32_t first_step;  // mode 0 starts here
  std::vector<Frame> frames;
  size_t warnings;  // lines about refused requests or switches
};

// A switch takes two frames: with mode 1 requested, one frame runs M0u S0l M0l and still reports
// mode 0, and the next enters mode 1 and its step. A pending change also keeps the old step's
// update from running, which is why S0u is absent there.
TEST_F(FlowControllerTest, RequestSequencesFrameByFrame) {
  const std::function<void()> none;
  // The first frame after the start, at step 0.
  const Frame kFirst{none, "M0e M0u S0e S0u", 0, 0, 1, 1, false};
  // Counts the calls of M0e in the slow-enter case: the action answers false for calls 1 and 2 and
  // true for call 3, so steps start only in the third frame.
  int enter_calls = 0;
  const Case cases[] = {
      {"mode, then step, in one frame: the new mode starts at that step",
       kNoFlowStep,
       {kFirst,
        {[] { RequestFlowMode(1); RequestFlowStep(1); }, "M0u S0l M0l", 0, 0, 2, 2, false},
        {none, "M1e M1u S1e S1u", 1, 1, 1, 1, true}},
       0},
      {"step, then mode: the step request is lost and the mode starts at its first step",
       kNoFlowStep,
       {kFirst,
        {[] { RequestFlowStep(1); RequestFlowMode(1); }, "M0u S0l M0l", 0, 0, 2, 2, false},
        {none, "M1e M1u S3e S3u", 1, 3, 1, 1, false}},
       0},
      {"a finished step goes on with the next step of the list",
       kNoFlowStep,
       {kFirst,
        {[] { g_script.actions["S0u"] = [] { return true; }; }, "M0u S0u S0l", 0, 0, 1, 2, false},
        {none, "M0u S1e S1u", 0, 1, 1, 1, true}},
       0},
      {"a leave handler that requests a step: that step follows, not the list's next",
       kNoFlowStep,
       {kFirst,
        {[] {
           // The finished update lets the leave handler run in the same frame.
           g_script.actions["S0u"] = [] { return true; };
           // At this point the list has already set step 1 as the next one; the request made
           // during the leave replaces it, so S2e runs in the next frame instead of S1e.
           g_script.actions["S0l"] = [] { RequestFlowStep(2); return true; };
         },
         "M0u S0u S0l", 0, 0, 1, 2, false},
        {none, "M0u S2e S2u", 0, 2, 1, 1, false}},
       0},
      {"the last step of a list ends the mode: the next mode at its first step",
       2,
       {{none, "M0e M0u S2e S2u", 0, 2, 1, 1, false},
        {[] { g_script.actions["S2u"] = [] { return true; }; }, "M0u S2u S2l M0l", 0, 2, 2, 2, false},
        {none, "M1e M1u S3e S3u", 1, 3, 1, 1, false}},
       0},
      {"a request of the current step restarts it after its leave",
       kNoFlowStep,
       {kFirst,
        {[] { GetGameFlow().step_sub_state = 7; RequestFlowStep(0); }, "M0u S0l", 0, 0, 1, 2, false},
        {[] {}, "M0u S0e S0u", 0, 0, 1, 1, false}},
       0},
      {"a switch to a mode without steps: no step runs, and a pause may freeze it",
       kNoFlowStep,
       {kFirst,
        {[] { RequestFlowMode(2); }, "M0u S0l M0l", 0, 0, 2, 2, false},
        {none, "", 2, kNoFlowStep, 1, 0, true},
        {none, "", 2, kNoFlowStep, 1, 0, true}},
       0},
      {"while the mode enters, the step does not run and requests wait",
       kNoFlowStep,
       {{[&] { g_script.actions["M0e"] = [&] { return ++enter_calls > 2; }; }, "M0e", 0, 0, 0, 0, false},
        {[] { RequestFlowStep(1); }, "M0e", 0, 0, 0, 0, false},
        {none, "M0e M0u S0l", 0, 0, 1, 2, false},
        {none, "M0u S1e S1u", 0, 1, 1, 1, true}},
       0},
      {"a mode that leaves by itself raises both changes: the next mode starts at the next step",
       kNoFlowStep,
       {kFirst,
        {[] { g_script.actions["M0u"] = [] { return true; }; }, "M0u S0u M0l", 0, 0, 2, 1, false},
        {none, "S0l M0l", 0, 0, 2, 2, false},
        {none, "M1e M1u S1e S1u", 1, 1, 1, 1, true}},
       0},
      // Left at no step, mode 1 could never be left again.
      {"... and at its first step when the next step is not in its list",
       1,
       {{none, "M0e M0u S1e S1u", 0, 1, 1, 1, true},
        {[] { g_script.actions["M0u"] = [] { return true; }; }, "M0u S1u M0l", 0, 1, 2, 1, true},
        {none, "S1l M0l", 0, 1, 2, 2, true},
        {none, "M1e M1u S3e S3u", 1, 3, 1, 1, false}},
       1},
      {"a step outside the current mode's list is refused; the list goes on as before",
       kNoFlowStep,
       {kFirst,
        {[] { RequestFlowStep(3); }, "M0u S0u", 0, 0, 1, 1, false},
        {[] { g_script.actions["S0u"] = [] { return true; }; }, "M0u S0u S0l", 0, 0, 1, 2, false},
        {none, "M0u S1e S1u", 0, 1, 1, 1, true}},
       1},
      {"a step outside the pending mode's list is refused; the mode starts at its first step",
       kNoFlowStep,
       {kFirst,
        {[] { RequestFlowMode(1); RequestFlowStep(2); }, "M0u S0l M0l", 0, 0, 2, 2, false},
        {none, "M1e M1u S3e S3u", 1, 3, 1, 1, false}},
       1},
      {"a mode without a row is refused",
       kNoFlowStep,
       {kFirst,
        {[] { RequestFlowMode(kKeepFlowMode); RequestFlowMode(4); }, "M0u S0u", 0, 0, 1, 1, false}},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp runs once for the whole test, so the controller, script and counter are reset here for
    // each case; otherwise an action set by one case would fire in the next.
    ResetGameFlow();
    g_script = {};
    enter_calls = 0;
    // Opened before the mode starts and renewed for each case, so the count below covers one whole
    // sequence and nothing from the case before.
    rex::log::ScopedCapture capture;
    // Starting a mode runs no handler by itself: the log is not cleared after this call, yet the
    // first frame's expected names begin with the mode's enter.
    SetFlowMode(0, c.first_step);
    for (size_t i = 0; i < c.frames.size(); ++i) {
      const Frame& f = c.frames[i];
      SCOPED_TRACE(i + 1);
      if (f.before) f.before();
      UpdateGameFlow();
      const GameFlowController& flow = GetGameFlow();
      // Compares the exact order of the handlers and also clears the log for the next frame.
      EXPECT_EQ(TakeLog(), f.handlers);
      EXPECT_EQ(flow.current_mode, f.mode);
      EXPECT_EQ(flow.current_step, f.step);
      EXPECT_EQ(flow.mode_phase, f.mode_phase);
      EXPECT_EQ(flow.step_phase, f.step_phase);
      EXPECT_EQ(IsCurrentStepPausable(), f.pausable);
    }
    // The count is exact, so a case that expects 0 also proves that its requests were accepted
    // without a warning.
    EXPECT_EQ(capture.sink().Count("flow", rex::log::Level::kWarning), c.warnings);
  }
}

TEST_F(FlowControllerTest, SwitchesKeepTheirBookkeeping) {
  SetFlowMode(0, kNoFlowStep);
  // This reference is also read after the ResetGameFlow below, so it relies on the controller
  // staying one and the same object.
  const GameFlowController& flow = GetGameFlow();
  EXPECT_EQ(flow.requested_mode, 1);  // the row's next mode
  EXPECT_EQ(flow.requested_step, 1);  // the list's second entry
  UpdateGameFlow();
  UpdateGameFlow();
  EXPECT_EQ(flow.mode_frame_count, 2u);
  EXPECT_EQ(flow.step_frame_count, 2u);
  // A restart of the current step: sub-state and step frames start again, the mode goes on.
  GetGameFlow().step_sub_state = 7;
  // The first update after this runs the leave, the second enters step 0 again. The step count
  // therefore ends at 1, while the mode count goes from 2 to 4.
  RequestFlowStep(0);
  UpdateGameFlow();
  UpdateGameFlow();
  EXPECT_EQ(flow.current_step, 0);
  // The restart counts as a step change, so the previous step is the current one, and the
  // requested step is again the list's second entry rather than the 0 just asked for.
  EXPECT_EQ(flow.previous_step, 0);
  EXPECT_EQ(flow.requested_step, 1);
  EXPECT_EQ(flow.step_sub_state, 0u);
  EXPECT_EQ(flow.step_frame_count, 1u);
  EXPECT_EQ(flow.mode_frame_count, 4u);
  // A mode switch.
  RequestFlowMode(1);
  // One frame leaves mode 0 and the next enters mode 1, whose frame count is then 1.
  UpdateGameFlow();
  UpdateGameFlow();
  EXPECT_EQ(flow.current_mode, 1);
  EXPECT_EQ(flow.previous_mode, 0);
  EXPECT_EQ(flow.requested_mode, 0);
  EXPECT_EQ(flow.mode_frame_count, 1u);
  EXPECT_EQ(flow.mode_left, 0);
  EXPECT_EQ(flow.step_left, 0);
  // A mode without a row runs nothing; only its frame count moves.
  ResetGameFlow();
  // Unlike RequestFlowMode, which refuses mode 4, SetFlowMode takes a mode that has no row.
  SetFlowMode(4, kNoFlowStep);
  // The frames above left their names in the log, since this test has not taken it until now.
  g_script.log.clear();
  UpdateGameFlow();
  EXPECT_EQ(TakeLog(), "");
  EXPECT_EQ(flow.current_step, kNoFlowStep);
  EXPECT_EQ(flow.requested_mode, kKeepFlowMode);
  EXPECT_EQ(flow.mode_frame_count, 1u);
  EXPECT_TRUE(IsCurrentStepPausable());
}

TEST_F(FlowControllerTest, ProductionTablesPassTheCheck) {
  const FlowTables& tables = ProductionFlowTables();
  EXPECT_EQ(CheckFlowTables(tables), std::vector<std::string>{});
  // Asserted rather than expected because the loops below index the rows up to these counts.
  ASSERT_EQ(tables.modes.size(), size_t{kFlowModeCount});
  ASSERT_EQ(tables.steps.size(), size_t{kFlowStepCount});
  // Each row must stand at the index of its own id; the lookups by mode number further down depend
  // on it.
  for (int32_t i = 0; i < kFlowModeCount; ++i) EXPECT_EQ(tables.modes[static_cast<size_t>(i)].mode_id, i);
  for (int32_t i = 0; i < kFlowStepCount; ++i) EXPECT_EQ(tables.steps[static_cast<size_t>(i)].step_id, i);
  // What the handlers fix: mode 0 lists step 2; steps 2, 4 and 5 share a list; mode 3 runs
  // steps 10 to 13.
  auto lists = [&](int32_t mode, std::initializer_list<int32_t> steps) {
    // Tests only that the steps are present, not their order or what else the list holds.
    const auto& list = tables.modes[static_cast<size_t>(mode)].steps;
    for (int32_t s : steps)
      if (std::find(list.begin(), list.end(), s) == list.end()) return false;
    return true;
  };
  EXPECT_TRUE(lists(0, {2}));
  EXPECT_TRUE(lists(2, {2, 4, 5}));
  EXPECT_TRUE(lists(3, {10, 11, 12, 13}));
  // The start-up: mode 0 at its first step.
  test::core::UseFlowTables(nullptr);
  rex::log::ScopedCapture capture;
  // The calls for the screens are installed before the flow starts, as in the other start-up
  // tests.
  InstallFlowUpperCalls();
  InitGameFlow();
  EXPECT_EQ(capture.sink().Count("flow", rex::log::Level::kError), 0u);
  const GameFlowController& flow = GetGameFlow();
  EXPECT_EQ(flow.current_mode, 0);
  EXPECT_EQ(flow.current_step, tables.modes[0].steps[0]);
  EXPECT_EQ(flow.requested_step, tables.modes[0].steps[1]);
  EXPECT_EQ(flow.requested_mode, tables.modes[0].next_mode);
  // Both phases are still at enter, because no frame has been run since the start.
  EXPECT_EQ(flow.mode_phase, 0u);
  EXPECT_EQ(flow.step_phase, 0u);
}

// The screens reach the flow only through the table its start installs: before it, they read mode
// 0 and their requests go nowhere.
TEST_F(FlowControllerTest, StartGivesTheScreensTheFlow) {
  // The production table test installs these services as well, so they are removed to get the
  // state before a start whatever ran earlier.
  frontend::SetFrontendUpperServices(nullptr);
  // Set to a value other than 0, so the 0 read through the screens cannot have come from the
  // controller.
  GetGameFlow().current_mode = 1;
  EXPECT_EQ(frontend::CurrentFlowMode(), 0);
  frontend::RequestFlowMode(1);
  EXPECT_EQ(GetGameFlow().mode_change_pending, 0);

  test::core::UseFlowTables(nullptr);
  InstallFlowUpperCalls();
  InitGameFlow();
  frontend::RequestFlowMode(2);
  EXPECT_EQ(GetGameFlow().mode_change_pending, 1);
  EXPECT_EQ(GetGameFlow().requested_mode, 2);
  // A request for no step is taken too and raises the step change.
  frontend::RequestFlowStep(kNoFlowStep);
  EXPECT_EQ(GetGameFlow().step_change_pending, 1);
  // SetFlowMode changes the current mode at once, without a frame, while the request above only
  // marked a change as pending.
  SetFlowMode(2, kNoFlowStep);
  EXPECT_EQ(frontend::CurrentFlowMode(), 2);
  frontend::SetFrontendUpperServices(nullptr);
}

TEST_F(FlowControllerTest, CheckFindsFaultyTables) {
  // Holds two faults: id 0 appears twice, and the last row's id is 25. Step 3 has no row at all,
  // which the list of mode 0 needs for its own fault.
  const FlowStepDescriptor steps[] = {
      {0, 0, S0e, S0u, S0l}, {1, 0, S1e, S1u, S1l}, {0, 0, nullptr, nullptr, nullptr}, {25, 0, S2e, S2u, S2l}};
  // Every entry is filled with step 1, so no place is left for the mark that ends a list.
  std::array<int32_t, kFlowStepListLength> unended{};
  unended.fill(1);
  const FlowModeDescriptor modes[] = {
      {0, M0e, nullptr, M0l, FlowStepList(0, 3), 1},
      {1, nullptr, nullptr, M1l, unended, 5},
      {1, nullptr, nullptr, nullptr, FlowStepList(), 0},
  };
  // A rule names a handler, a mode and a step. With kKeepFlowMode the mode follows from the
  // handler: S0u belongs to step 0, which mode 0 lists, so step 2 is looked up in {0, 3} and not
  // found. A null handler stands for a request from outside the flow, which has no such mode to
  // fall back on.
  const FlowRequestRule rules[] = {
      {S0u, kKeepFlowMode, 2},  // served in mode 0, whose list lacks step 2
      {M1l, kKeepFlowMode, 1},  // served in mode 1, which lists step 1
      {S0l, 2, kNoFlowStep},    // there is no mode 2
      {nullptr, 0, 3},          // listed (step 3's missing row is a fault of its own)
      {nullptr, 1, 4},          // not in mode 1's list
      {nullptr, kKeepFlowMode, 0},
  };
  const FlowTables tables{modes, steps, rules};
  // The comparison is by position: step rows first, then modes, then rules, each in table order.
  // The second and fourth rules are valid and add no line, so six rules give four messages.
  const std::vector<std::string> expected = {
      "step 0 has two rows",
      "step row 3 has id 25",
      "mode 0 lists step 3 without a row",
      "mode 1 has next mode 5 without a row",
      "the list of mode 1 is not ended",
      "mode 1 has two rows",
      "a handler of mode 0 requests step 2, which is not in its list",
      "a handler requests mode 2, which has no row",
      "a handler requests mode 1 with step 4, which is not in its list",
      "a request of step 0 from outside the flow names no mode",
  };
  EXPECT_EQ(CheckFlowTables(tables), expected);
}

}  // namespace
}  // namespace title::core
