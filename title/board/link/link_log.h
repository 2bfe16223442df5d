// Log category of the coprocessor link and the board operations.
#pragma once

#include "rex/base/log.h"

namespace title::board {

inline constexpr rex::log::LogCategory kBoardLinkLog{"board.link", "The arcade board's coprocessor link and board operations"};

}  // namespace title::board
