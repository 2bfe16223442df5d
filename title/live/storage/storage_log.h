// The log category of the save-data and storage layer.
#pragma once

#include "rex/base/log.h"

namespace title::live {

inline constexpr rex::log::LogCategory kStorage{"storage", "Save data and storage: slots, options, embedded archive"};

}  // namespace title::live
