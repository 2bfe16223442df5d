// The Vulkan device made on a window whose X server has already ended: the window-system
// queries are not made on the dead connection, the device renders offscreen and says why,
// and frames go on being drawn and swapped.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "platform/d3d/vulkan/vulkan_device.h"
#include "rex/base/log.h"
#include "rex/ui/window.h"
#include "testing/d3d/lavapipe.h"
#include "testing/d3d/scenes.h"
#include "testing/x11/xvfb.h"

namespace {

using namespace std::chrono_literals;

[[noreturn]] void MakeTheDeviceAfterTheServerEnded() {
  int failures = 0;
  auto check = [&](bool ok, const char* what) {
    if (!ok) {
      std::fprintf(stderr, "failed: %s\n", what);
      ++failures;
    }
  };
  {
    test::x11::XvfbServer server(640, 480);
    // _Exit skips the server's destructor: each early end stops the server first.
    if (!server.ready()) {
      server.Kill();
      std::_Exit(100);
    }
    setenv("DISPLAY", server.display().c_str(), 1);
    test::d3d::UseLavapipe();
    rex::log::ScopedCapture capture(rex::log::Level::kInfo);
    auto opened = rex::ui::Window::Open("window loss test", 320, 240, false);
    if (!opened) {
      std::fprintf(stderr, "no window: %s\n", opened.error().message.c_str());
      server.Kill();
      std::_Exit(101);
    }
    std::unique_ptr<rex::ui::Window> window = std::move(*opened);
    check(window->Pump(), "the window pumps before the loss");
    server.Kill();
    std::this_thread::sleep_for(100ms);  // the socket's end reaches this side

    platform::d3d::PresentParameters p;
    p.back_buffer_width = 320;
    p.back_buffer_height = 240;
    platform::d3d::vulkan::VulkanOptions o;
    o.window = window.get();
    auto device = platform::d3d::vulkan::VulkanDevice::Create(p, o);
    check(static_cast<bool>(device), "the device is made");
    if (device) {
      check(!(*device)->presenting(), "the device renders offscreen");
      {
        test::d3d::SceneKit kit(**device, 320, 240);
        for (int n = 0; n < 3; ++n) {
          kit.Clear(1, 0xFF000000);
          kit.Quad(-1, -1, 1, 1, test::d3d::Rgba(255, 0, 0));
          kit.Present();
        }
      }
      device->reset();
    }
    bool said = false;
    for (const auto& m : capture.sink().Messages("gpu")) said |= m.find("the connection to the display is closed") != std::string::npos;
    check(said, "the log says why nothing is presented");
    // The window learns of the loss at its next pump, as the program's main thread does, and
    // then closes quietly.
    bool quit = false;
    for (int i = 0; i < 200 && !quit; ++i) {
      quit = !window->Pump();
      if (!quit) std::this_thread::sleep_for(10ms);
    }
    check(quit && window->display_lost(), "the window knows the display is lost");
    window.reset();
  }
  std::fflush(stderr);
  std::_Exit(failures);
}

TEST(VulkanDeviceOnALostDisplay, IsMadeOffscreenWithoutAskingTheDeadConnection) {
  EXPECT_EXIT(MakeTheDeviceAfterTheServerEnded(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
