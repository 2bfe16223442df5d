// Log category of the 2D scene toolkit, the 2D screen layer and the front-end screens.
#pragma once

#include "rex/base/log.h"

namespace title::frontend {

inline constexpr rex::log::LogCategory kFrontendLog{"frontend",
                                                    "The 2D scene and front-end toolkits: overlay, scenes, text"};

}  // namespace title::frontend
