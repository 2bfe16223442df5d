// What the front end's screens ask of the areas above them: the flow's mode and requests, and the
// network game's state, installed when the flow starts.
#include "title/core/flow/flow.h"
#include "title/frontend/frontend.h"
#include "title/net/net.h"

namespace title::core {

namespace {

int32_t CurrentFlowMode() { return GetGameFlow().current_mode; }

constinit const frontend::FrontendUpperServices kFrontendServices{.currentFlowMode = CurrentFlowMode,
                                                                  .requestFlowMode = RequestFlowMode,
                                                                  .requestFlowStep = RequestFlowStep,
                                                                  .isStatsTrackedOnlineMatch = IsStatsTrackedOnlineMatch,
                                                                  .isNetGameListed = net::IsNetGameListed,
                                                                  .isNetGameModeSet = net::IsNetGameModeSet,
                                                                  .isNetGameRunning = net::IsNetGameRunning,
                                                                  .qualityPercent = net::ComputeQualityPercent,
                                                                  .showNoticeKind2 = net::ShowNoticeKind2};

}  // namespace

void InstallFrontendServices() { frontend::SetFrontendUpperServices(&kFrontendServices); }

}  // namespace title::core
