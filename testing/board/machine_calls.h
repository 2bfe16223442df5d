// The machine of the boot and the game flow for tests. A test program that links
// testing_board_machine_calls gets its title::board::Machine in place of the board's own
// (title/board/machine/machine_calls.cpp): the machine put in place here, else the board's own.
#pragma once

#include "title/board/board.h"

namespace test::board {

// Puts `calls` in the board's place (null: the board's own machine again).
void UseMachine(title::board::MachineCalls* calls);

}  // namespace test::board
