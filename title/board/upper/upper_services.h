// The board's side of the tables the areas above it install (title/board/board.h): the
// installed table of each area, and the call that answers 0 for a missing entry.
#pragma once

#include <type_traits>
#include <utility>

#include "title/board/board.h"

namespace title::board {

// The installed tables; an empty one (every entry missing) for an area that installed none.
const BoardDisplayServices& DisplayServices();
const BoardFrontendServices& FrontendServices();
const BoardNetServices& NetServices();
const BoardFlowServices& FlowServices();

// Calls an entry of a table; a missing entry does nothing and answers 0.
template <class R, class... Params, class... Args>
R CallUpper(R (*service)(Params...), Args&&... args) {
  if (service != nullptr) return service(std::forward<Args>(args)...);
  if constexpr (!std::is_void_v<R>) return R{};
}

}  // namespace title::board
