// Log category of the title's memory manager and core services.
#pragma once

#include "rex/base/log.h"

namespace title::memory {

inline constexpr rex::log::LogCategory kHeapLog{"heap", "The title's heaps, heap locks and operator new"};

}  // namespace title::memory
