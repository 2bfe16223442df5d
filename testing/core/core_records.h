// The application core's records back to their load values, for fixtures that run one title
// after another in a process. Each reaches the records through the accessors the core uses.
#pragma once

#include "title/core/app/app.h"

namespace test::core {

// Phase and frame function none, saved arguments and flags 0.
inline void ResetCoreState() {
  title::core::GlobalCoreState() = title::core::CoreGlobals{};
  title::core::SetPhase(nullptr);
  title::core::SetFrameFunction(nullptr);
}

}  // namespace test::core
