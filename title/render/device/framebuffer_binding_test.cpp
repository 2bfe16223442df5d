// Render-target binding: the surfaces made current, the tiled pass with its masks and tile
// origins, the resolves band by band, the clear inside and outside a tiled frame, the extra
// lock level of a tiled pass in shared mode, and freeing a bound framebuffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "testing/render/framebuffer_fixture.h"

namespace title::render {
namespace {

namespace d3d = platform::d3d;
using Rect = d3d::Rect;

size_t CountLines(const std::vector<std::string>& journal, const std::string& prefix) {
  return static_cast<size_t>(std::count_if(journal.begin(), journal.end(),
                                           [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// The journal lines from the first that starts with `from`, keeping those that start with one
// of the prefixes.
std::vector<std::string> Lines(const std::vector<std::string>& journal, const std::vector<std::string>& prefixes) {
  std::vector<std::string> out;
  for (const std::string& l : journal)
    for (const std::string& p : prefixes)
      if (l.rfind(p, 0) == 0) {
        out.push_back(l);
        break;
      }
  return out;
}

class FramebufferBindingTest : public FramebufferTest {};

TEST_F(FramebufferBindingTest, BindingSwitchesTargetsAndResolvesDepthFirst) {
  d3d::RecordingDevice& d = device();
  d3d::Surface* screen = globals().backBufferSurface;
  ASSERT_EQ(d.render_target(0), screen);
  const uint32_t one = MakeTarget(0x10000);
  const uint32_t two = MakeTarget(0x10000, 640, 480);
  const FramebufferObject& r1 = record(one);
  d.ClearRecords();
  BindFramebufferObject(kFbTarget, one);
  EXPECT_EQ(d.render_target(0), r1.colorAttachment.surface);
  EXPECT_EQ(d.depth_stencil(), r1.depthAttachment.surface);
  EXPECT_EQ(r1.colorAttachment.inUse, 1);
  EXPECT_EQ(table().boundFramebuffer, &r1);
  EXPECT_EQ(table().savedRenderTarget, screen);
  // Outside tiling the tile origin is (0, 0).
  EXPECT_EQ(d.constants(1)[40], (std::array<float, 4>{0, 0, 0, 0}));
  // The same id again: the surfaces again, no resolve, no tiling.
  BindFramebufferObject(kFbTarget, one);
  EXPECT_TRUE(d.resolves().empty());
  // Id 2 after id 1: id 1's depth resolve (flags 4), then its colour; the screen stays saved.
  BindFramebufferObject(kFbTarget, two);
  ASSERT_EQ(d.resolves().size(), 2u);
  EXPECT_EQ(d.resolves()[0].flags, d3d::kResolveDepth);
  EXPECT_EQ(d.resolves()[0].source, r1.depthAttachment.surface);
  EXPECT_EQ(d.resolves()[0].dest, r1.depthAttachment.texture->texture);
  EXPECT_EQ(d.resolves()[1].flags, 0u);
  EXPECT_EQ(d.resolves()[1].source, r1.colorAttachment.surface);
  EXPECT_EQ(d.resolves()[1].rect, (Rect{0, 0, 1280, 720}));
  EXPECT_EQ(d.resolves()[1].dest, r1.colorAttachment.texture->texture);
  EXPECT_EQ(r1.colorAttachment.inUse, 0);
  EXPECT_EQ(table().savedRenderTarget, screen);
  EXPECT_EQ(d.render_target(0), record(two).colorAttachment.surface);
  // Id 0: id 2 resolved, the screen's surfaces back and the saved reference given back (the
  // device's hold takes its place).
  const uint32_t refs = screen->ref_count();
  BindFramebufferObject(kFbTarget, 0);
  EXPECT_EQ(d.resolves().size(), 4u);
  EXPECT_EQ(d.render_target(0), screen);
  EXPECT_EQ(d.depth_stencil(), nullptr);
  EXPECT_EQ(table().savedRenderTarget, nullptr);
  EXPECT_EQ(screen->ref_count(), refs);
  EXPECT_EQ(table().boundFramebuffer, nullptr);
  // Unbinding with nothing bound does nothing; other targets are ignored.
  d.ClearJournal();
  BindFramebufferObject(kFbTarget, 0);
  BindFramebufferObject(2612, one);
  EXPECT_TRUE(d.journal().empty());
}

TEST_F(FramebufferBindingTest, MultisampledDepthAndSkippedResolves) {
  d3d::RecordingDevice& d = device();
  struct Case {
    uint32_t flags;
    std::vector<uint32_t> resolves;
  } cases[] = {
      {0x10000 | 0x10, {d3d::kResolveDepth | 16, 0}},
      {0x10000 | 0x8, {d3d::kResolveDepth | 16, 0}},
      {0x10000 | 0x100, {0}},
      {0x10000 | 0x80, {d3d::kResolveDepth}},
  };
  for (const Case& c : cases) {
    const uint32_t id = MakeTarget(c.flags, 64, 64);
    d.ClearRecords();
    BindFramebufferObject(kFbTarget, id);
    BindFramebufferObject(kFbTarget, 0);
    std::vector<uint32_t> flags;
    for (const d3d::ResolveCall& r : d.resolves()) flags.push_back(r.flags);
    EXPECT_EQ(flags, c.resolves) << std::hex << c.flags;
  }
}

TEST_F(FramebufferBindingTest, ThreeBandPass) {
  d3d::RecordingDevice& d = device();
  const uint32_t id = MakeTarget(0x30000);
  const FramebufferObject& r = record(id);
  d.ClearJournal();
  d.ClearRecords();
  BindFramebufferObject(kFbTarget, id);
  EXPECT_NE(r.flags & kFramebufferTiling, 0u);
  EXPECT_TRUE(d.tiling());
  EXPECT_EQ(d.tiling_rects(), (std::vector<Rect>{{0, 0, 1280, 256}, {0, 256, 1280, 480}, {0, 480, 1280, 720}}));
  EXPECT_EQ(Lines(d.journal(), {"BeginTiledRendering", "SetPredicationMask", "WriteShaderConstants"}),
            (std::vector<std::string>{"BeginTiledRendering(1, 3)", "SetPredicationMask(3)",
                                      "WriteShaderConstants(1, 40, 4)", "SetPredicationMask(12)",
                                      "WriteShaderConstants(1, 40, 4)", "SetPredicationMask(48)",
                                      "WriteShaderConstants(1, 40, 4)", "SetPredicationMask(0)"}));
  // Band 0's origin is what the device keeps (its rule: the other bands' writes are dropped).
  EXPECT_EQ(d.constants(1)[40], (std::array<float, 4>{0, 0, 0, 0}));
  EXPECT_EQ(d.predication_mask(), 0u);
  // The same id again starts no second pass.
  BindFramebufferObject(kFbTarget, id);
  EXPECT_EQ(CountLines(d.journal(), "BeginTiledRendering"), 1u);

  // A clear of colour and stencil inside the pass: band 0 only, and owed by the resolves.
  SetClearColor(1.0f, 0.5f, 0.0f, 1.0f);
  d.ClearJournal();
  ClearRenderBuffers(0x4000 | 0x400);
  EXPECT_EQ(Lines(d.journal(), {"SetPredicationMask", "ClearRenderTarget"}),
            (std::vector<std::string>{"SetPredicationMask(3)", "ClearRenderTarget(0, 0x2F, 0xFFFF7F00, 1, 0)",
                                      "SetPredicationMask(0)"}));
  EXPECT_EQ(table().resolveClearFlags, 0x300u);
  EXPECT_FLOAT_EQ(table().clearColor[0], 1.0f);
  EXPECT_FLOAT_EQ(table().clearColor[1], 127.0f / 255.0f);
  EXPECT_FLOAT_EQ(table().clearColor[2], 0.0f);
  EXPECT_FLOAT_EQ(table().clearColor[3], 1.0f);
  // A second clear in the same pass is plain.
  d.ClearJournal();
  ClearRenderBuffers(0x100);
  EXPECT_EQ(Lines(d.journal(), {"SetPredicationMask", "ClearRenderTarget"}),
            (std::vector<std::string>{"ClearRenderTarget(0, 0x10, 0xFFFF7F00, 1, 0)"}));
  EXPECT_EQ(table().resolveClearFlags, 0x300u);

  // Unbinding: depth then colour, each band to its own point; only the first two carry the
  // clear bits; then the end of tiling.
  d.ClearRecords();
  d.ClearJournal();
  BindFramebufferObject(kFbTarget, 0);
  ASSERT_EQ(d.resolves().size(), 6u);
  const int32_t y[3] = {0, 256, 480};
  for (uint32_t i = 0; i < 3; ++i) {
    const d3d::ResolveCall& depth = d.resolves()[i];
    const d3d::ResolveCall& colour = d.resolves()[3 + i];
    EXPECT_EQ(depth.flags, d3d::kResolveDepth) << i;
    EXPECT_EQ(depth.rect, r.bands[i]);
    EXPECT_EQ(colour.flags, i < 2 ? 0x300u : 0u) << i;
    EXPECT_EQ(colour.rect, r.bands[i]);
    EXPECT_EQ(colour.dest_point.x, 0);
    EXPECT_EQ(colour.dest_point.y, y[i]);
    EXPECT_EQ(colour.clear_colour[1], table().clearColor[1]);
  }
  EXPECT_EQ(table().resolveClearFlags, 0u);
  EXPECT_EQ(CountLines(d.journal(), "EndTiledRendering(0)"), 1u);
  EXPECT_FALSE(d.tiling());
  EXPECT_EQ(r.flags & kFramebufferTiling, 0u);
  // Band masks around each attachment's resolves.
  EXPECT_EQ(Lines(d.journal(), {"SetPredicationMask"}),
            (std::vector<std::string>{"SetPredicationMask(3)", "SetPredicationMask(12)", "SetPredicationMask(48)",
                                      "SetPredicationMask(0)", "SetPredicationMask(3)", "SetPredicationMask(12)",
                                      "SetPredicationMask(48)", "SetPredicationMask(0)"}));
}

TEST_F(FramebufferBindingTest, ClearOnTheScreenIsPlain) {
  d3d::RecordingDevice& d = device();
  SetClearColor(0.0f, 0.0f, 1.0f, 0.0f);
  ClearRenderBuffers(0x4000 | 0x100);
  ASSERT_EQ(d.clears().size(), 1u);
  EXPECT_EQ(d.clears()[0].flags, 0x1Fu);
  EXPECT_EQ(d.clears()[0].colour, 0x000000FFu);
  EXPECT_EQ(table().resolveClearFlags, 0u);
  EXPECT_EQ(table().clearColor[2], 0.0f);
  // An untiled framebuffer clears plainly too.
  BindFramebufferObject(kFbTarget, MakeTarget(0x10000, 64, 64));
  ClearRenderBuffers(0x4000);
  EXPECT_EQ(d.clears().size(), 2u);
  EXPECT_EQ(table().resolveClearFlags, 0u);
  BindFramebufferObject(kFbTarget, 0);
}

TEST_F(FramebufferBindingTest, TiledPassHoldsOneLockLevelInSharedMode) {
  const uint32_t tiled = MakeTarget(0x20000, 256, 256);
  const uint32_t plain = MakeTarget(0x10000, 256, 256);
  EnterSharedDeviceMode();
  BindFramebufferObject(kFbTarget, plain);
  EXPECT_EQ(globals().lockDepth, 0);
  EXPECT_EQ(OwnedDevice(), nullptr);
  BindFramebufferObject(kFbTarget, tiled);
  EXPECT_EQ(globals().lockDepth, 1);
  EXPECT_NE(OwnedDevice(), nullptr);
  // Binding another record resolves the tiled one and gives the level back.
  BindFramebufferObject(kFbTarget, plain);
  EXPECT_EQ(globals().lockDepth, 0);
  BindFramebufferObject(kFbTarget, tiled);
  BindFramebufferObject(kFbTarget, 0);
  EXPECT_EQ(globals().lockDepth, 0);
  EXPECT_EQ(OwnedDevice(), nullptr);
  LeaveSharedDeviceMode();
}

TEST_F(FramebufferBindingTest, FreeingTheBoundFramebufferUnbindsItFirst) {
  d3d::RecordingDevice& d = device();
  d3d::Surface* screen = globals().backBufferSurface;
  const uint32_t id = MakeTarget(0x30000, 256, 256);
  EnterSharedDeviceMode();
  BindFramebufferObject(kFbTarget, id);
  ASSERT_EQ(globals().lockDepth, 1);
  const uint32_t ids[1] = {id};
  DeleteFramebufferObjects(1, ids);
  EXPECT_EQ(globals().lockDepth, 0);
  EXPECT_EQ(table().boundFramebuffer, nullptr);
  EXPECT_EQ(record(id).flags, 0u);
  LeaveSharedDeviceMode();
  EXPECT_FALSE(d.tiling());
  EXPECT_EQ(d.render_target(0), screen);
  EXPECT_EQ(table().savedRenderTarget, nullptr);
  EXPECT_EQ(CheckFramebufferComplete(kFbTarget), kFramebufferCompleteStatus);
}

}  // namespace
}  // namespace title::render
