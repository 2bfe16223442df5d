/*
 * Connects guest calls for device creation and GPU polling to host Device objects. The creation
 * adapter turns guest registers and memory into PresentParameters, runs the installed factory and
 * files the result in a shared registry, where a device's position counted from 1 is its guest
 * handle. Polling goes to the registry's current device. One mutex guards the factory, the list
 * and the current pointer, and a factory must be installed before creation can succeed.
 */
#include "platform/d3d/guest_functions.h"

#include <mutex>
#include <vector>

#include "platform/d3d/d3d_constants.h"
#include "rex/base/log.h"

namespace platform::d3d {
namespace {

using rex::log::kGpu;

// `current` is a plain pointer to a device owned by `made`. It survives growth of the vector,
// because only the unique_ptrs move, not the devices.
struct Devices {
  std::mutex mutex;
  DeviceFactory factory;
  std::vector<std::unique_ptr<Device>> made;
  Device* current = nullptr;
};
Devices& State() {
  static Devices d;
  return d;
}

void CreateDeviceFromParametersAdapter(rex::ppc::PPCContext& ctx, uint8_t*) {
  // Argument 0 is r3, so the type comes from r4, the parameters from r7 and the result pointer
  // from r8.
  uint32_t type = ctx.Arg32(1);
  uint32_t params_address = ctx.Arg32(4);
  uint32_t result_address = ctx.Arg32(5);
  rex::memory::GuestArena* arena = rex::memory::CurrentArena();
  PresentParameters params;
  if (params_address && arena) params = ReadPresentParameters(*arena, params_address);
  auto& s = State();
  std::unique_ptr<Device> device;
  {
    // The factory runs with the mutex held, so it must not call SetDeviceFactory, CurrentDevice or
    // DeviceFromHandle: a std::mutex cannot be locked twice by one thread.
    std::lock_guard lock(s.mutex);
    if (s.factory) device = s.factory(type, params);
  }
  if (!device) {
    rex::log::Error(kGpu, "CreateDeviceFromParameters: no device of type {} could be made", type);
    if (result_address && arena) arena->StoreBe32(result_address, 0);
    ctx.SetResult32(static_cast<uint32_t>(kFail));
    return;
  }
  uint32_t handle;
  {
    std::lock_guard lock(s.mutex);
    s.made.push_back(std::move(device));
    // Taken after the push: the first device sits at index 0 and gets handle 1, which keeps 0 free
    // to mean no device.
    handle = static_cast<uint32_t>(s.made.size());
    if (type == kDeviceTypeDraw) s.current = s.made.back().get();
  }
  rex::log::Info(kGpu, "device of type {} made for a {}x{} back buffer", type,
                 params.back_buffer_width, params.back_buffer_height);
  if (result_address && arena) arena->StoreBe32(result_address, handle);
  ctx.SetResult32(static_cast<uint32_t>(kOk));
}

void KickGpuIndirectBuffersAdapter(rex::ppc::PPCContext& ctx, uint8_t*) {
  // Our device keeps no register-drain workaround buffers: nothing to kick.
  ctx.SetResult32(0);
}

void PollGpuProgressAdapter(rex::ppc::PPCContext& ctx, uint8_t*) {
  Device* d = CurrentDevice();
  ctx.SetResult32(d && d->PollGpuProgress() ? 1 : 0);
}

constexpr rex::ppc::FuncMapping kFunctions[] = {
    {kPollGpuProgressAddress, 0, &PollGpuProgressAdapter},
    {kKickGpuIndirectBuffersAddress, 0, &KickGpuIndirectBuffersAdapter},
    {kCreateDeviceFromParametersAddress, 0, &CreateDeviceFromParametersAdapter},
};
static_assert(kPollGpuProgressAddress < kKickGpuIndirectBuffersAddress &&
              kKickGpuIndirectBuffersAddress < kCreateDeviceFromParametersAddress);

}  // namespace

std::span<const rex::ppc::FuncMapping> D3dGuestFunctions() { return kFunctions; }

void SetDeviceFactory(DeviceFactory factory) {
  std::lock_guard lock(State().mutex);
  State().factory = std::move(factory);
}

Device* DeviceFromHandle(uint32_t handle) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  // Zero must be turned away before the subtraction below, which would wrap.
  if (handle == 0 || handle > s.made.size()) return nullptr;
  return s.made[handle - 1].get();
}

Device* CurrentDevice() {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  return s.current;
}

void DestroyDevices() {
  std::vector<std::unique_ptr<Device>> gone;
  {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    // Swapped out under the lock but destroyed after it is released, so a device destructor may
    // still use the registry. Handles start again at 1 afterwards.
    gone.swap(s.made);
    s.current = nullptr;
  }
  // Later devices first: a second object may refer to the first.
  while (!gone.empty()) gone.pop_back();
}

PresentParameters ReadPresentParameters(const rex::memory::GuestArena& arena, uint32_t a) {
  uint32_t w[kPresentParameterWords];
  for (uint32_t i = 0; i < kPresentParameterWords; ++i) w[i] = arena.LoadBe32(a + 4 * i);
  PresentParameters p;
  // The order here is the record's layout: entry 2, the format, is read from byte 8. The assertion
  // below checks the count but not the order.
  uint32_t* fields[] = {&p.back_buffer_width, &p.back_buffer_height, &p.back_buffer_format,
                        &p.back_buffer_count, &p.multisample_type, &p.multisample_quality,
                        &p.swap_effect, &p.device_window, &p.windowed,
                        &p.enable_auto_depth_stencil, &p.auto_depth_stencil_format, &p.flags,
                        &p.refresh_rate, &p.presentation_interval, &p.disable_auto_back_buffer,
                        &p.disable_auto_front_buffer, &p.front_buffer_format,
                        &p.front_buffer_colour_space};
  static_assert(sizeof(fields) / sizeof(fields[0]) == kPresentParameterWords);
  for (uint32_t i = 0; i < kPresentParameterWords; ++i) *fields[i] = w[i];
  return p;
}

}  // namespace platform::d3d
