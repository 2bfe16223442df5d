// Public header of the game flow controller: what the rest of the title calls. The
// names not built yet are defined by the recording stand-in in title/core/flow/stub/; a module that
// lands defines its names instead, and no caller changes.
#pragma once

#include <cstdint>

namespace title::core {

void InitGameFlow();
void UpdateGameFlow();
uint8_t IsCurrentModePausable();
// Stores the requested mode and raises the mode-switch flag; the controller switches on its
// next update.
void RequestFlowMode(int32_t mode);

}  // namespace title::core
