// Title addresses of the graphics functions that the game program wraps. The console image
// would supply them; these values are ours, chosen inside the title's code range.
#pragma once

#include <cstdint>

namespace platform::d3d {

inline constexpr uint32_t kPollGpuProgressAddress = 0x82430A10;
inline constexpr uint32_t kKickGpuIndirectBuffersAddress = 0x82431B28;
inline constexpr uint32_t kCreateDeviceFromParametersAddress = 0x8243D0C0;

}  // namespace platform::d3d
