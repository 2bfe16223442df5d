// A call that reaches an object outside its lifetime: before the row of the initialiser table
// that builds the object, after its exit function, or when that row failed to build it.
#pragma once

#include <cstdint>
#include <string_view>

namespace title::base {

// Such a call is a fault of the program. The call reports it here, then does nothing and
// answers `neutral`, the value its object gives for "not there" (0, false, nothing); the
// result is `neutral`. The first report of each call name writes one error line naming the
// call (and its arguments, when given); later reports of the same name are silent.
uint32_t OutsideLifetime(std::string_view call, uint32_t neutral = 0, std::string_view arguments = {});

}  // namespace title::base
