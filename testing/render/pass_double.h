// A display pass that runs a test's function, put in place of one of the display singleton's
// passes (the board picture's, say), so pass tests can draw or time what they choose.
#pragma once

#include <cstdint>

#include "title/memory/memory.h"
#include "title/render/resources/display_passes.h"

namespace test::render {

class FunctionPass final : public title::render::RenderPass {
 public:
  explicit FunctionPass(void (*draw)()) : draw_(draw) {}
  void Draw() override {
    if (draw_ != nullptr) draw_();
  }

 private:
  void (*draw_)();
};

// Replaces the pass of `slot` of the current display singleton with one running `draw`.
inline void ReplaceDisplayPass(uint32_t slot, void (*draw)()) {
  title::render::SharedRef& s = title::render::DisplaySingletonInstance()->slots[slot];
  if (s.block != nullptr) title::memory::ReleaseSharedRef(s.block);
  auto* pass = title::memory::TitleNew<FunctionPass>(draw);
  s.object = static_cast<title::render::SharedObject*>(pass);
  s.block = nullptr;
  title::render::MakeSharedRef(&s.block, pass);
}

}  // namespace test::render
