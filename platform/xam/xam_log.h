// The log category of the system-services stand-in.
#pragma once

#include "rex/base/log.h"

namespace platform::xam {

inline constexpr rex::log::LogCategory kXam{"xam", "System services: users, requests and online sessions"};

}  // namespace platform::xam
