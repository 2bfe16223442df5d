// Device loss for tests of the Vulkan device: the software driver never loses its device, so a
// test program that links testing_d3d_device_loss gets its own vkQueueSubmit2 and
// vkWaitForFences, which pass every call on to the driver and, once armed, report
// VK_ERROR_DEVICE_LOST as a driver that lost the device does.
#pragma once

namespace test::d3d {

enum class DeviceLoss {
  kNextSubmit,     // the next queue submit (its work still runs and is waited for)
  kNextFenceWait,  // the next wait on a fence (after the wait itself)
};

void LoseDeviceAt(DeviceLoss where);

}  // namespace test::d3d
