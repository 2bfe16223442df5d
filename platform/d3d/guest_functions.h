// The three graphics functions the host shell wraps, as register-context adapters at their
// title addresses (d3d_constants.h), and the devices they create.
#pragma once

#include <functional>
#include <memory>
#include <span>

#include "platform/d3d/device.h"
#include "rex/memory/guest_arena.h"
#include "rex/ppc/image.h"

namespace platform::d3d {

// The adapters at kCreateDeviceFromParametersAddress, kKickGpuIndirectBuffersAddress and
// kPollGpuProgressAddress, in ascending address order (no end entry). The host shell merges
// them into its function table and wraps them with its overrides.
//
// CreateDeviceFromParameters (r3 adapter, r4 device type, r5 focus window, r6 behaviour
//   flags, r7 present parameters or 0, r8 result pointer): reads the present parameters from
//   guest memory (big-endian, after the host's override has written them), makes the device
//   through the installed factory, stores its handle at the result pointer; r3 = 0, or a
//   negative result when no device could be made.
// KickGpuIndirectBuffers (r3 device record): our device has no workaround buffers; r3 = 0.
// PollGpuProgress: one poll of the drawing device's frame fence; r3 non-zero while the
//   caller must poll again.
std::span<const rex::ppc::FuncMapping> D3dGuestFunctions();

using DeviceFactory =
    std::function<std::unique_ptr<Device>(uint32_t device_type, const PresentParameters& parameters)>;
// The factory the creation adapter uses (the game program installs the Vulkan one; tests a
// recording device). Without one, creation fails.
void SetDeviceFactory(DeviceFactory factory);

// Handles are small non-zero numbers; 0 names no device.
Device* DeviceFromHandle(uint32_t handle);
// The last drawing device (type 1) made, or null.
Device* CurrentDevice();
// Destroys every device the adapter made (shutdown and tests).
void DestroyDevices();

// Reads the 18 words of a present-parameter record (big-endian); words outside committed
// memory read 0.
PresentParameters ReadPresentParameters(const rex::memory::GuestArena& arena, uint32_t address);

}  // namespace platform::d3d
