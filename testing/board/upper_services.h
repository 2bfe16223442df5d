// The tables through which the board asks the areas above it (title/board/board.h), installed as
// the program installs them: the board's tests that run its calls upward put the display's, the
// front end's, the network game's and the game flow's own tables in place.
#pragma once

#include <cstdint>

namespace test::board {

void InstallUpperServices();

// Installs the front end's table with the top menu's two decisions fixed (any non-zero value
// answers 1), for the program hooks that read them; ClearTopMenuAnswers puts the front end's own
// table back.
void ForceTopMenuAnswers(uint8_t code6, uint8_t code7);
void ClearTopMenuAnswers();

}  // namespace test::board
