// Test seams of the display stand-in (until the board renderer lands): what the board's draw
// calls run after the stand-in has recorded them.
#pragma once

namespace title::display {

// Null: nothing is drawn.
void SetBoardDrawStandIns(void (*frame)(), void (*foreground)());

}  // namespace title::display
