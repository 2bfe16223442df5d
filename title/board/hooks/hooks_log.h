// Log category of the program hooks.
#pragma once

#include "rex/base/log.h"

namespace title::board {

inline constexpr rex::log::LogCategory kBoardHooksLog{"board.hooks", "The arcade program's hooks"};

}  // namespace title::board
