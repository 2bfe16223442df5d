// The game flow's controller back to all zeros (its state at program start), for tests that
// run one flow after another in a process.
#pragma once

#include <cstring>

#include "title/core/flow/flow.h"

namespace title::core {

inline void ResetGameFlow() { std::memset(&GetGameFlow(), 0, sizeof(GameFlowController)); }

}  // namespace title::core
