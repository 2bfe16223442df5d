// The log category of the Live and save-data layer.
#pragma once

#include "rex/base/log.h"

namespace title::live {

inline constexpr rex::log::LogCategory kLive{"live", "Live services: users, sign-in, message boxes, online state"};

}  // namespace title::live
