// A small window program: presents frames of a test pattern (red, green, blue and white
// quarters) through the Vulkan device on an SDL window, until closed or for a set number of
// frames. Without a display it renders offscreen and says so in one log line.
//
//   zqr_window_pattern [--frames N] [--hold]
//     --frames N  frames to present before "presented N frames" is printed (default 60)
//     --hold      keep presenting after that until the window is closed (at most 60 s)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/d3d/vulkan/vulkan_device.h"
#include "rex/base/log.h"
#include "rex/ui/window.h"
#include "testing/d3d/lavapipe.h"
#include "testing/d3d/scenes.h"

int main(int argc, char** argv) {
  using namespace platform::d3d;
  int frames = 60;
  bool hold = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) frames = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--hold")) hold = true;
  }
  test::d3d::UseLavapipe();
  constexpr uint32_t kWidth = 320, kHeight = 240;
  auto window = rex::ui::OpenWindowOrOffscreen("zqr window pattern", kWidth, kHeight, false);

  std::atomic<bool> quit{false}, done{false};
  int result = 0;
  // The title's side: the device belongs to this thread.
  std::thread title([&] {
    PresentParameters p;
    p.back_buffer_width = kWidth;
    p.back_buffer_height = kHeight;
    vulkan::VulkanOptions o;
    o.validation = true;
    o.window = window.get();
    o.vsync = false;
    auto device = vulkan::VulkanDevice::Create(p, o);
    if (!device) {
      std::fprintf(stderr, "no device: %s\n", device.error().message.c_str());
      result = 2;
      done = true;
      return;
    }
    {
      test::d3d::SceneKit kit(**device, kWidth, kHeight);
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      for (int n = 1; !quit.load(); ++n) {
        kit.Clear(1, 0xFF000000);
        kit.Quad(-1, 0, 0, 1, test::d3d::Rgba(255, 0, 0));
        kit.Quad(0, 0, 1, 1, test::d3d::Rgba(0, 255, 0));
        kit.Quad(-1, -1, 0, 0, test::d3d::Rgba(0, 0, 255));
        kit.Quad(0, -1, 1, 0, test::d3d::Rgba(255, 255, 255));
        kit.Present();
        if (n == frames) {
          std::printf("presented %d frames (%s)\n", frames, (*device)->presenting() ? "window" : "offscreen");
          std::fflush(stdout);
          if (!hold) break;
        }
        if (n > frames) std::this_thread::sleep_for(std::chrono::milliseconds(16));
        if (std::chrono::steady_clock::now() > deadline) break;
      }
    }
    if ((*device)->validation_errors() != 0) result = 3;
    done = true;
  });
  // The main thread pumps the window; closing it asks the title to quit.
  while (!done.load()) {
    if (window && !window->Pump()) quit = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  title.join();
  return result;
}
