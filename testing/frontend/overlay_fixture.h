// Fixture of the overlay's tests: the render layer's fixture with a recording device, the draw
// queue built as its row does, the render-state cache reset and a trace of the overlay's render
// calls; the queue is cleared and released at the end.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "testing/render/render_fixture.h"
#include "title/frontend/overlay/overlay.h"

namespace test::frontend {

class OverlayTest : public test::render::RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    CreateDevice();
    title::frontend::BuildDrawQueue();
    title::frontend::SetOverlayCacheBypass(false);
    title::frontend::ResetOverlayRenderStates();
    title::frontend::SetOverlayRenderTrace(&trace_);
    device().ClearJournal();
    device().ClearRecords();
  }
  void TearDown() override {
    title::frontend::SetOverlayRenderTrace(nullptr);
    title::frontend::ClearDrawQueue();
    title::frontend::DestroyDrawQueue();
    RenderTest::TearDown();
  }

  // The traced render calls since the last call, then forgets them.
  std::vector<std::string> TakeTrace() {
    std::vector<std::string> out;
    out.swap(trace_);
    return out;
  }
  // How many traced calls start with the prefix.
  size_t TraceCount(std::string_view prefix) const {
    return static_cast<size_t>(std::count_if(trace_.begin(), trace_.end(),
                                             [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }

  std::vector<std::string> trace_;
};

}  // namespace test::frontend
