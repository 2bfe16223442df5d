// The screens' calls up to the game flow and the network game, through the table the flow
// installs (FrontendUpperServices, title/frontend/frontend.h); each answers "nothing" while no
// table is installed.
#pragma once

#include <cstdint>

namespace title::frontend {

int32_t CurrentFlowMode();
void RequestFlowMode(int32_t mode);
void RequestFlowStep(int32_t step);
bool IsStatsTrackedOnlineMatch();

uint8_t IsNetGameListed();
uint8_t IsNetGameModeSet();
uint32_t IsNetGameRunning();
uint8_t QualityPercent(const uint8_t* stats);
void ShowNoticeKind2();

}  // namespace title::frontend
