// The game flow's log category.
#pragma once

#include "rex/base/log.h"

namespace title::core {

inline constexpr rex::log::LogCategory kFlowLog{"flow", "The game flow controller: modes, steps and match records"};

}  // namespace title::core
