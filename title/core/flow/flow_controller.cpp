// The game flow controller: the static record, the requests, the switch and the per-frame
// stage over the mode and step tables.
#include <algorithm>
#include <cassert>
#include <cstring>

#include <fmt/format.h>

#include "rex/base/log.h"
#include "title/core/flow/flow.h"
#include "title/core/flow/flow_constants.h"
#include "title/core/flow/flow_log.h"
#include "title/live/live.h"
#include "title/net/net.h"

namespace title::core {
namespace {

// Zero-initialised static storage; the record has no constructor.
constinit GameFlowController g_flow{};

constexpr FlowTables kProductionTables{kProductionFlowModes, kProductionFlowSteps, kProductionFlowRequests};

// The flow's screens as the network game asks about them.
constexpr net::NetUpperServices kNetServices{.isOnlineBackdropActive = IsFlowTaskActive,
                                             .isMatchFlowTaskAlive = IsMatchFlowTaskAlive,
                                             .endLeaveWatch = KillFlowTask};

const FlowModeDescriptor* FindMode(const FlowTables& tables, int32_t id) {
  for (const FlowModeDescriptor& row : tables.modes)
    if (row.mode_id == id) return &row;
  return nullptr;
}

const FlowStepDescriptor* FindStep(const FlowTables& tables, int32_t id) {
  for (const FlowStepDescriptor& row : tables.steps)
    if (row.step_id == id) return &row;
  return nullptr;
}

// The position of the step in the mode's list (entries 0 to 14, up to its end), or -1.
int32_t ListIndexOf(const FlowModeDescriptor& mode, int32_t step) {
  for (int32_t i = 0; i < kFlowStepListLength - 1; ++i) {
    if (mode.steps[static_cast<size_t>(i)] == kNoFlowStep) return -1;
    if (mode.steps[static_cast<size_t>(i)] == step) return i;
  }
  return -1;
}

bool ModeListHas(int32_t mode_id, int32_t step) {
  const FlowModeDescriptor* mode = FindMode(CurrentFlowTables(), mode_id);
  return mode && ListIndexOf(*mode, step) >= 0;
}

// A missing handler counts as `missing`.
bool Run(FlowHandler handler, bool missing) { return handler ? handler() : missing; }

}  // namespace

GameFlowController& GetGameFlow() { return g_flow; }

namespace {
// The Live layer's presence reads the flow's current mode.
int32_t CurrentFlowMode() { return g_flow.current_mode; }
}  // namespace

void InstallFlowUpperCalls() {
  InstallFrontendServices();
  net::SetNetUpperServices(&kNetServices);
  InstallBoardFlowServices();
  live::InstallLiveUpperServices({.gameFlowMode = CurrentFlowMode});
}

const FlowTables& ProductionFlowTables() { return kProductionTables; }

void InitGameFlow() {
  const std::vector<std::string> faults = CheckFlowTables(CurrentFlowTables());
  for (const std::string& fault : faults) rex::log::Error(kFlowLog, "flow tables: {}", fault);
  // The production tables are fixed data: a fault in them is a fault of the program.
  assert(&CurrentFlowTables() != &kProductionTables || faults.empty());
  SetFlowMode(0, kNoFlowStep);
}

void RequestFlowMode(int32_t mode) {
  if (!FindMode(CurrentFlowTables(), mode)) {
    rex::log::Warning(kFlowLog, "request of flow mode {} dropped: the mode has no row", mode);
    return;
  }
  g_flow.requested_mode = mode;
  g_flow.mode_change_pending = 1;
  g_flow.step_change_pending = 0;
}

void RequestFlowStep(int32_t step) {
  // A step runs in the mode that is pending, else in the current one; a step outside that
  // mode's list could never start, and the flow would stop at the switch.
  const int32_t mode = g_flow.mode_change_pending ? g_flow.requested_mode : g_flow.current_mode;
  if (step != kNoFlowStep && !ModeListHas(mode, step)) {
    rex::log::Warning(kFlowLog, "request of flow step {} dropped: not in the list of mode {}", step, mode);
    return;
  }
  g_flow.requested_step = step;
  g_flow.step_change_pending = 1;
}

void SetFlowMode(int32_t mode, int32_t step) {
  GameFlowController& f = g_flow;
  if (mode != kKeepFlowMode) {
    f.previous_mode = f.current_mode;
    f.current_mode = mode;
    f.requested_mode = kKeepFlowMode;
    f.mode_phase = kFlowPhaseEnter;
    f.mode_change_pending = 0;
    f.mode_frame_count = 0;
    if (const FlowModeDescriptor* row = FindMode(CurrentFlowTables(), mode)) f.requested_mode = row->next_mode;
  }
  f.previous_step = f.current_step;
  f.current_step = kNoFlowStep;
  f.requested_step = kNoFlowStep;
  f.step_phase = kFlowPhaseEnter;
  f.step_change_pending = 0;
  f.step_sub_state = 0;
  f.step_frame_count = 0;

  const FlowModeDescriptor* row = FindMode(CurrentFlowTables(), f.current_mode);
  if (!row) return;  // the mode has no steps
  int32_t index = 0;
  if (step != kNoFlowStep) {
    index = ListIndexOf(*row, step);
    if (index < 0) {
      // Left at no step, the mode could never be left again: start at its first step instead.
      rex::log::Warning(kFlowLog, "flow step {} is not in the list of mode {}; the mode starts at its first step",
                        step, f.current_mode);
      index = 0;
    }
  }
  f.current_step = row->steps[static_cast<size_t>(index)];
  f.requested_step = f.current_step == kNoFlowStep ? kNoFlowStep : row->steps[static_cast<size_t>(index) + 1];
}

bool RunFlowStep(GameFlowController& flow) {
  bool finished = false;
  if (const FlowStepDescriptor* row = FindStep(CurrentFlowTables(), flow.current_step)) {
    bool go_on = true;
    if (flow.step_phase == kFlowPhaseEnter) {
      go_on = Run(row->enter, true);
      if (go_on) flow.step_phase = kFlowPhaseRun;
    }
    if (go_on && flow.step_phase == kFlowPhaseRun) {
      go_on = Run(row->update, true);
      if (go_on) flow.step_phase = kFlowPhaseLeave;
    }
    if (go_on && flow.step_phase == kFlowPhaseLeave) finished = Run(row->leave, true);
  }
  flow.step_frame_count += 1;
  return finished;
}

void UpdateGameFlow() {
  GameFlowController& f = g_flow;
  // 1. At most one switch per frame, before any handler runs.
  if (f.mode_change_pending && f.mode_left && f.step_left) {
    SetFlowMode(f.requested_mode, f.step_change_pending ? f.requested_step : kNoFlowStep);
    f.step_left = 0;
    f.mode_left = 0;
  } else if (!f.mode_change_pending && f.step_change_pending && f.step_left) {
    SetFlowMode(kKeepFlowMode, f.requested_step);
    f.step_left = 0;
    f.mode_left = 0;
  }

  if (const FlowModeDescriptor* mode = FindMode(CurrentFlowTables(), f.current_mode)) {
    bool entered = true;
    if (f.mode_phase == kFlowPhaseEnter) {
      entered = Run(mode->enter, true);
      if (entered) f.mode_phase = kFlowPhaseRun;
    }
    if (entered) {
      if (f.mode_phase == kFlowPhaseRun && Run(mode->update, false)) f.mode_phase = kFlowPhaseLeave;
      // A pending change sends the step straight to its leave handler.
      if (f.mode_change_pending || f.step_change_pending) f.step_phase = kFlowPhaseLeave;
      if (RunFlowStep(f)) {
        // Nothing requested (also not by the handlers just run): the list's next step, and at
        // the end of the list the mode's next mode.
        if (!f.mode_change_pending && !f.step_change_pending) {
          f.step_change_pending = 1;
          if (f.requested_step == kNoFlowStep) f.mode_change_pending = 1;
        }
        f.step_left = 1;
      }
      if (f.mode_change_pending && f.step_left) f.mode_phase = kFlowPhaseLeave;
      if (f.mode_phase == kFlowPhaseLeave && Run(mode->leave, false)) {
        if (!f.mode_change_pending) {
          f.mode_change_pending = 1;
          f.step_change_pending = 1;
        }
        f.mode_left = 1;
      }
    }
  }
  f.mode_frame_count += 1;
}

bool IsCurrentStepPausable() {
  const FlowStepDescriptor* row = FindStep(CurrentFlowTables(), g_flow.current_step);
  return row ? row->pausable != 0 : true;
}

std::vector<std::string> CheckFlowTables(const FlowTables& tables) {
  std::vector<std::string> faults;
  for (size_t i = 0; i < tables.steps.size(); ++i) {
    const int32_t id = tables.steps[i].step_id;
    if (id < 0 || id >= kFlowStepCount) faults.push_back(fmt::format("step row {} has id {}", i, id));
    else if (FindStep(tables, id) != &tables.steps[i]) faults.push_back(fmt::format("step {} has two rows", id));
  }
  for (size_t i = 0; i < tables.modes.size(); ++i) {
    const FlowModeDescriptor& mode = tables.modes[i];
    if (mode.mode_id < 0 || mode.mode_id >= kFlowModeCount) {
      faults.push_back(fmt::format("mode row {} has id {}", i, mode.mode_id));
      continue;
    }
    if (FindMode(tables, mode.mode_id) != &mode) faults.push_back(fmt::format("mode {} has two rows", mode.mode_id));
    if (mode.next_mode == kKeepFlowMode || !FindMode(tables, mode.next_mode))
      faults.push_back(fmt::format("mode {} has next mode {} without a row", mode.mode_id, mode.next_mode));
    const auto end = std::find(mode.steps.begin(), mode.steps.end() - 1, kNoFlowStep);
    if (end == mode.steps.end() - 1) faults.push_back(fmt::format("the list of mode {} is not ended", mode.mode_id));
    for (auto it = mode.steps.begin(); it != end; ++it)
      if (!FindStep(tables, *it)) faults.push_back(fmt::format("mode {} lists step {} without a row", mode.mode_id, *it));
  }
  // Where each rule's handler serves: the modes whose own handlers or listed steps hold it.
  for (const FlowRequestRule& rule : tables.requests) {
    if (!rule.handler && rule.mode == kKeepFlowMode) {
      faults.push_back(fmt::format("a request of step {} from outside the flow names no mode", rule.step));
      continue;
    }
    if (rule.mode != kKeepFlowMode) {
      const FlowModeDescriptor* target = FindMode(tables, rule.mode);
      if (!target)
        faults.push_back(fmt::format("a handler requests mode {}, which has no row", rule.mode));
      else if (rule.step != kNoFlowStep && ListIndexOf(*target, rule.step) < 0)
        faults.push_back(fmt::format("a handler requests mode {} with step {}, which is not in its list", rule.mode,
                                     rule.step));
      continue;
    }
    for (const FlowModeDescriptor& mode : tables.modes) {
      bool serves = mode.enter == rule.handler || mode.update == rule.handler || mode.leave == rule.handler;
      for (int32_t i = 0; !serves && i < kFlowStepListLength - 1 && mode.steps[static_cast<size_t>(i)] != kNoFlowStep;
           ++i) {
        const FlowStepDescriptor* step = FindStep(tables, mode.steps[static_cast<size_t>(i)]);
        serves = step && (step->enter == rule.handler || step->update == rule.handler || step->leave == rule.handler);
      }
      if (serves && rule.step != kNoFlowStep && ListIndexOf(mode, rule.step) < 0)
        faults.push_back(fmt::format("a handler of mode {} requests step {}, which is not in its list", mode.mode_id,
                                     rule.step));
    }
  }
  return faults;
}

}  // namespace title::core
