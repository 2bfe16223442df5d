// Stand-in for the game flow controller (subsystem 21): the services the core calls.
// Recording stub; the game flow's public header replaces it.
#pragma once

#include <cstdint>

namespace title::flow {

void InitGameFlow();
void UpdateGameFlow();
uint8_t IsCurrentModePausable();

}  // namespace title::flow
