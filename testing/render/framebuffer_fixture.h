// The fixture of the framebuffer tests: a recording device, texture objects to attach and
// framebuffers made the way the title's render targets make them.
#pragma once

#include <algorithm>

#include "testing/render/render_fixture.h"
#include "title/render/device/render_device.h"

namespace title::render {

inline constexpr uint32_t kFbTarget = 2613;
inline constexpr uint32_t kFbColour = 2595;
inline constexpr uint32_t kFbDepth = 2611;
inline constexpr uint32_t kTexture2D = 286;
inline constexpr uint32_t kColourFormat = 470;  // 8-bit RGBA
inline constexpr uint32_t kDepthFormat = 642;

class FramebufferTest : public test::render::RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    CreateDevice();
  }

  // A texture object with `levels` levels and no contents.
  uint32_t MakeTexture(uint32_t format, uint32_t width, uint32_t height, uint32_t levels = 1) {
    uint32_t id = 0;
    GenerateTextureObjects(1, &id);
    BindTextureObject(kTexture2D, id);
    for (uint32_t l = 0; l < levels; ++l)
      DefineTextureImage(kTexture2D, l, format, std::max(1u, width >> l), std::max(1u, height >> l), 0, 527, 348,
                         nullptr);
    BindTextureObject(kTexture2D, 0);
    return id;
  }

  // Generated, bound, given its attachments (0: none) and unbound again.
  uint32_t MakeFramebuffer(uint32_t colour, uint32_t depth, uint32_t level = 0) {
    uint32_t id = 0;
    GenerateFramebufferObjects(1, &id);
    BindFramebufferObject(kFbTarget, id);
    if (colour != 0) AttachFramebufferImage(kFbTarget, kFbColour, kTexture2D, colour, level);
    if (depth != 0) AttachFramebufferImage(kFbTarget, kFbDepth, kTexture2D, depth, 0);
    BindFramebufferObject(kFbTarget, 0);
    return id;
  }

  // A 1280 x 720 framebuffer with colour and depth, set up with the flags.
  uint32_t MakeTarget(uint32_t flags, uint32_t width = 1280, uint32_t height = 720) {
    const uint32_t id = MakeFramebuffer(MakeTexture(kColourFormat, width, height), MakeTexture(kDepthFormat, width, height));
    SetupFramebufferStorage(id, 0, 0, flags);
    return id;
  }

  FramebufferObjectTable& table() { return globals().framebuffers; }
  FramebufferObject& record(uint32_t id) { return table().records[id - 1]; }
};

}  // namespace title::render
