// Title addresses of the graphics platform's functions that the host shell wraps. The values
// are our chosen title addresses (the title image would supply them); the host shell lists its
// overrides under the same addresses and calls the adapters of D3dGuestFunctions().
#pragma once

#include <cstdint>

namespace platform::d3d {

inline constexpr uint32_t kCreateDeviceFromParametersAddress = 0x8243D0C0;
inline constexpr uint32_t kKickGpuIndirectBuffersAddress = 0x82431B28;
inline constexpr uint32_t kPollGpuProgressAddress = 0x82430A10;

}  // namespace platform::d3d
