// The machine the boot, the game flow and the front end drive. This file holds nothing else, so
// a test program that links its own Machine (testing/board/machine_calls.h) never pulls it in.
#include "title/board/board.h"

namespace title::board {

MachineCalls& Machine() { return BoardsOwnMachine(); }

}  // namespace title::board
