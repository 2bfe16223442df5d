// Log category of the machine control.
#pragma once

#include "rex/base/log.h"

namespace title::board {

inline constexpr rex::log::LogCategory kBoardMachineLog{"board.machine", "The arcade board's machine control and emulation task"};

}  // namespace title::board
