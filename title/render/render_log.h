// Log category of the render device layer and the display resources.
#pragma once

#include "rex/base/log.h"

namespace title::render {

inline constexpr rex::log::LogCategory kRenderLog{"render", "The render device layer, textures, targets and shaders"};

}  // namespace title::render
