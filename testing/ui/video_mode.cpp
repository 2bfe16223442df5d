/*
 * One mutex guards the source that XGetVideoMode asks before the display, so threads may swap it.
 */
#include "testing/ui/video_mode.h"

#include <mutex>

namespace test::ui {
namespace {
std::mutex g_mutex;
std::function<rex::ui::VideoMode()> g_source;
}  // namespace

void SetVideoModeSource(std::function<rex::ui::VideoMode()> source) {
  std::lock_guard lock(g_mutex);
  g_source = std::move(source);
}

}  // namespace test::ui

namespace rex::ui {

VideoMode XGetVideoMode() {
  {
    std::lock_guard lock(test::ui::g_mutex);
    // Runs under g_mutex: the source must not call SetVideoModeSource or XGetVideoMode itself.
    if (test::ui::g_source) return test::ui::g_source();
  }
  return DisplayVideoMode();
}

}  // namespace rex::ui
