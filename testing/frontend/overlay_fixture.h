// Fixture of the overlay's tests: the render layer's fixture with a recording device, the
// overlay's and the scene toolkit's standard title values, the draw queue built on recording
// render calls, the render-state cache reset; the queue is cleared and released at the end.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "testing/frontend/recording_overlay_calls.h"
#include "testing/render/render_fixture.h"
#include "testing/title_values/toolkit_values.h"
#include "title/frontend/overlay/overlay.h"

namespace test::frontend {

class OverlayTest : public test::render::RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    CreateDevice();
    title::frontend::InstallOverlayPassServices();
    title::frontend::BuildDrawQueue(calls_);
    title::frontend::ResetOverlayRenderStates();
    calls_.lines.clear();
    device().ClearJournal();
    device().ClearRecords();
  }
  void TearDown() override {
    title::frontend::ClearDrawQueue();
    title::frontend::DestroyDrawQueue();
    RenderTest::TearDown();
  }

  // The overlay's render calls since the last call, then forgets them.
  std::vector<std::string> TakeTrace() {
    std::vector<std::string> out;
    out.swap(calls_.lines);
    return out;
  }
  // How many of the render calls start with the prefix.
  size_t TraceCount(std::string_view prefix) const {
    return static_cast<size_t>(std::count_if(calls_.lines.begin(), calls_.lines.end(),
                                             [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }

  RecordingOverlayCalls calls_;
  test::title_values::ScopedStandardToolkitValues toolkit_values_;
};

}  // namespace test::frontend
