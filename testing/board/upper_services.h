// The tables through which the board asks the areas above it (title/board/board.h), installed as
// the program installs them: the board's tests that run its calls upward put the display's, the
// front end's, the network game's and the game flow's own tables in place.
#pragma once

namespace test::board {

void InstallUpperServices();

}  // namespace test::board
