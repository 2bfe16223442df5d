// The board's records back to their state at program start, for fixtures that run one board
// after another in a process.
#pragma once

#include "title/board/link/link.h"

namespace test::board {

// Every byte of the link record to 0 and its references empty.
inline void ClearCoproLink() { title::board::CoproLink() = title::board::CoproLinkState{}; }

}  // namespace test::board
