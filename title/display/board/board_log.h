// Log category of the board display.
#pragma once

#include "rex/base/log.h"

namespace title::display {

inline constexpr rex::log::LogCategory kBoardDisplayLog{"display", "Display lists and the board display"};

}  // namespace title::display
