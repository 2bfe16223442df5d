#include "title/render/resources/render_targets.h"

#include <gtest/gtest.h>

#include "rex/ppc/function_table.h"
#include "testing/render/resources_fixture.h"
#include "title/render/render_constants.h"
#include "title/render/resources/resources_constants.h"
#include "title/render/resources/texture_manager.h"
#include "title/render/textures/textures.h"

namespace title::render {
namespace {

class RenderTargetsTest : public test::render::ResourcesTest {
 protected:
  void SetUp() override {
    ResourcesTest::SetUp();
    CreateDevice();
    InstallResourceTextureServices();
    CreateTextureManager();
  }
  void TearDown() override {
    rex::app::RunExitFunctions();  // the set's release, while the manager still holds its textures
    DestroyTextureManager();
    ResourcesTest::TearDown();
  }
  FramebufferObject* Framebuffer(uint32_t id) { return FramebufferRecord(globals().framebuffers, id); }
  uint32_t FramebuffersInUse() {
    uint32_t n = 0;
    for (const FramebufferObject& r : globals().framebuffers.records) n += (r.flags & kFramebufferInUse) ? 1 : 0;
    return n;
  }
  uint32_t LiveTextures() { return LiveTextureRecords(TextureManagerInstance()); }
  TextureObjectRecord& Object(uint32_t id) { return globals().textures.records[id - 1]; }
};

// --- render-target records ---------------------------------------------------------------------

TEST_F(RenderTargetsTest, ASurfaceOfColourOnly) {
  RenderTargetRecord record;
  const uint32_t counter = RenderSurfaceCounter();
  ASSERT_EQ(CreateRenderSurface(&record, 256, 128, 0, 470, 0), 0);
  EXPECT_EQ(RenderSurfaceCounter(), counter + 1);
  ASSERT_NE(record.colorSurface, nullptr);
  EXPECT_EQ(record.depthSurface, nullptr);
  EXPECT_EQ(record.colorSurface->key, kRenderSurfaceKeyBase | counter);
  EXPECT_EQ(record.colorSurface->width, 256);
  EXPECT_EQ(record.lastLevel, 0);
  EXPECT_EQ(record.lastFramebufferIndex, 0);
  ASSERT_NE(record.framebufferIds, nullptr);
  EXPECT_EQ(FramebuffersInUse(), 1u);
  const FramebufferObject* fb = Framebuffer(record.framebufferIds[0]);
  ASSERT_NE(fb, nullptr);
  EXPECT_EQ(fb->colorAttachment.attached, 1);
  EXPECT_EQ(fb->colorAttachment.level, 0u);
  EXPECT_EQ(fb->colorAttachment.texture, &Object(record.colorSurface->textureId));
  EXPECT_EQ(fb->depthAttachment.attached, 0);
  EXPECT_EQ(globals().framebuffers.boundFramebuffer, nullptr);  // the screen again after the attach
  // Any format but 824 keeps the default filters.
  EXPECT_EQ(Object(record.colorSurface->textureId).givenMinFilter, 428u);

  // Binding: levels outside 0..lastLevel fail and bind nothing; level 0 binds.
  EXPECT_EQ(BindRenderTargetRecord(&record, -1), -1);
  EXPECT_EQ(BindRenderTargetRecord(&record, 1), -1);
  EXPECT_EQ(globals().framebuffers.boundFramebuffer, nullptr);
  EXPECT_EQ(BindRenderTargetRecord(&record, 0), 0);
  EXPECT_EQ(globals().framebuffers.boundFramebuffer, fb);
  UnbindRenderTarget(&record);
  EXPECT_EQ(globals().framebuffers.boundFramebuffer, nullptr);

  // The release empties the record; a released record binds nothing and releases nothing.
  ReleaseRenderTargets(&record);
  EXPECT_EQ(record.colorSurface, nullptr);
  EXPECT_EQ(record.framebufferIds, nullptr);
  EXPECT_EQ(record.lastLevel, 0);  // left as it was
  EXPECT_EQ(FramebuffersInUse(), 0u);
  EXPECT_EQ(LiveTextures(), 0u);
  EXPECT_EQ(BindRenderTargetRecord(&record, 0), -1);
  ReleaseRenderTargets(&record);
}

TEST_F(RenderTargetsTest, FloatColourSurfacesSampleNearestAndKeysFollowTheCounter) {
  RenderTargetRecord a, b;
  ASSERT_EQ(CreateRenderSurface(&a, 64, 64, 0, 824, 642), 0);
  ASSERT_EQ(CreateRenderSurface(&b, 64, 64, 0, 470, 0), 0);
  EXPECT_EQ(Object(a.colorSurface->textureId).givenMinFilter, 427u);
  EXPECT_EQ(Object(a.colorSurface->textureId).givenMagFilter, 427u);
  EXPECT_EQ(a.depthSurface->key, a.colorSurface->key + 1);
  EXPECT_EQ(b.colorSurface->key, a.depthSurface->key + 1);
  EXPECT_EQ(a.colorSurface->key & 0xFF000000u, kRenderSurfaceKeyBase);
  EXPECT_EQ(Framebuffer(a.framebufferIds[0])->depthAttachment.attached, 1);

  // A second creation on a record releases the first surfaces and framebuffer.
  ASSERT_EQ(CreateRenderSurface(&a, 32, 32, 0, 470, 0), 0);
  EXPECT_EQ(LiveTextures(), 2u);
  EXPECT_EQ(FramebuffersInUse(), 2u);
  EXPECT_EQ(a.depthSurface, nullptr);
  EXPECT_EQ(a.colorSurface->width, 32);

  // A last level below 0 changes nothing (not even a release); above 0 it is refused.
  EXPECT_EQ(CreateRenderSurface(&a, 16, 16, -1, 470, 0), -1);
  EXPECT_EQ(a.colorSurface->width, 32);
  EXPECT_EQ(CreateRenderSurface(&b, 16, 16, 1, 470, 0), -1);
  // The destructor releases.
  {
    RenderTargetRecord scoped;
    ASSERT_EQ(CreateRenderSurface(&scoped, 8, 8, 0, 470, 0), 0);
  }
  EXPECT_EQ(LiveTextures(), 2u);
}

// When the framebuffer table cannot supply the ids the creation fails, logged, and the release
// skips the ids that were never given.
TEST_F(RenderTargetsTest, ExhaustedFramebufferIds) {
  std::vector<uint32_t> all(kFramebufferCount);
  GenerateFramebufferObjects(static_cast<int32_t>(all.size()), all.data());
  ASSERT_EQ(FramebuffersInUse(), kFramebufferCount);
  RenderTargetRecord record;
  capture_.sink().Clear();
  EXPECT_EQ(CreateRenderSurface(&record, 64, 64, 0, 470, 642), -1);
  EXPECT_EQ(capture_.sink().Count("render", rex::log::Level::kError), 1u) << LogLines();
  ASSERT_NE(record.framebufferIds, nullptr);
  EXPECT_EQ(record.framebufferIds[0], 0u);
  ReleaseRenderTargets(&record);
  EXPECT_EQ(FramebuffersInUse(), kFramebufferCount);  // nothing of the others was freed
  EXPECT_EQ(LiveTextures(), 0u);
  DeleteFramebufferObjects(static_cast<int32_t>(all.size()), all.data());
}

// At exit the records' releases run after the game stop has destroyed the texture manager: the
// surfaces went with it, so the release gives nothing back (no texture, no framebuffer) and the
// record forgets them.
TEST_F(RenderTargetsTest, AReleaseAfterTheManagerIsGoneDoesNothing) {
  RenderTargetRecord record;
  ASSERT_EQ(CreateRenderSurface(&record, 64, 64, 0, 470, 642), 0);
  ASSERT_EQ(FramebuffersInUse(), 1u);
  DestroyTextureManager();
  capture_.sink().Clear();
  ReleaseRenderTargets(&record);
  EXPECT_EQ(capture_.sink().Records().size(), 0u) << LogLines();
  EXPECT_EQ(record.colorSurface, nullptr);
  EXPECT_EQ(record.depthSurface, nullptr);
  EXPECT_EQ(record.framebufferIds, nullptr);
  EXPECT_EQ(FramebuffersInUse(), 1u);
  // With a manager again the record is empty, and a release of it touches nothing.
  InstallResourceTextureServices();
  CreateTextureManager();
  ReleaseRenderTargets(&record);
  EXPECT_EQ(LiveTextures(), 0u);
}

// --- the display targets -----------------------------------------------------------------------

TEST_F(RenderTargetsTest, DisplayTargetSizes) {
  struct Case {
    int32_t display_w, display_h, render_w, render_h;
  };
  for (Case c : {Case{1920, 1080, 1280, 720}, Case{1280, 720, 1280, 720}, Case{1280, 720, 1920, 1080}}) {
    SCOPED_TRACE(c.display_w);
    RenderTargetSet* set = GetRenderTargetSet();
    const uint32_t counter = RenderSurfaceCounter();
    InitDisplayTargets(set, c.display_w, c.display_h, c.render_w, c.render_h);
    EXPECT_EQ(set->targetWidth, c.render_w);
    EXPECT_EQ(set->targetHeight, c.render_h);
    EXPECT_EQ(set->surfaceWidth, c.render_w);
    EXPECT_EQ(set->surfaceHeight, c.render_h);
    EXPECT_EQ(set->viewportX, 0);
    EXPECT_EQ(set->viewportY, 0);
    EXPECT_EQ(set->viewportWidth, c.display_w);
    EXPECT_EQ(set->viewportHeight, c.display_h);
    EXPECT_EQ(set->extraLevels, 0);
    EXPECT_EQ(RenderSurfaceCounter(), counter + 2);  // colour and depth
    ASSERT_NE(set->levelTexture, nullptr);
    EXPECT_EQ(set->levelTexture, set->level0.colorSurface);
    EXPECT_EQ(set->level0.colorSurface->format, kDisplayColorFormat);
    EXPECT_EQ(set->level0.depthSurface->format, kDisplayDepthFormat);
    // The colour surface clamps to a transparent black border.
    const TextureObjectRecord& colour = Object(set->levelTexture->textureId);
    EXPECT_EQ(colour.givenWrapS, 599u);
    EXPECT_EQ(colour.givenWrapT, 599u);
    EXPECT_EQ(colour.borderColour, 0u);
    // The storage of the level-0 framebuffer has the target's size.
    const FramebufferObject* fb = Framebuffer(set->level0.framebufferIds[0]);
    EXPECT_EQ(fb->colorAttachment.width, (static_cast<uint32_t>(c.render_w) + 7) & ~7u);
  }
  EXPECT_EQ(LiveTextures(), 2u);  // each set-up released the one before
  ReleaseRenderTargetSet(GetRenderTargetSet());
  ReleaseRenderTargetSet(GetRenderTargetSet());  // empty records: nothing
  EXPECT_EQ(LiveTextures(), 0u);
  EXPECT_EQ(GetRenderTargetSet()->levelTexture, nullptr);
}

TEST(ComputeTargetSizesTest, SinglePrecisionQuotient) {
  RenderTargetSet set;
  set.viewportWidth = 13242;
  set.renderWidth = 7159;
  set.displayWidth = 8307;
  set.viewportHeight = set.renderHeight = set.displayHeight = 1;
  ComputeTargetSizes(&set);
  EXPECT_EQ(set.targetWidth, 11412);  // the exact quotient is 11411.9...
  // With the viewport at the display size the target is the render size, for every size to 4096.
  for (int32_t display = 1; display <= 4096; ++display) {
    set.viewportWidth = set.displayWidth = display;
    for (int32_t render = 1; render <= 4096; ++render) {
      set.renderWidth = render;
      ComputeTargetSizes(&set);
      if (set.targetWidth != render) FAIL() << display << " " << render << " gave " << set.targetWidth;
    }
  }
  // Out of range and NaN.
  set.viewportWidth = 2000000000;
  set.renderWidth = 2000000000;
  set.displayWidth = 1;
  ComputeTargetSizes(&set);
  EXPECT_EQ(set.targetWidth, 2147483647);
  set.displayWidth = 0;
  set.viewportWidth = 0;
  ComputeTargetSizes(&set);  // 0 / 0
  EXPECT_EQ(set.targetWidth, -2147483647 - 1);
}

// The creation reaches the set-up through its title address (the host shell's logging stands
// there) and the storage through the framebuffer set-up's (the host shell's sample override).
TEST_F(RenderTargetsTest, CallsGoThroughTheirTitleAddresses) {
  static std::vector<uint32_t> init_args, storage_args;
  init_args.clear();
  storage_args.clear();
  rex::ppc::RegisterFunction(kInitDisplayTargetsAddress, [](rex::ppc::PPCContext& ctx, uint8_t* base) {
    for (int i = 0; i < 5; ++i) init_args.push_back(ctx.Arg32(i));
    InitDisplayTargetsGuest(ctx, base);
  });
  rex::ppc::RegisterFunction(kSetupFramebufferRenderTargetAddress, [](rex::ppc::PPCContext& ctx, uint8_t* base) {
    storage_args.push_back(ctx.Arg32(4));
    for (const auto& f : RenderGuestFunctions())
      if (f.guest_address == kSetupFramebufferRenderTargetAddress) f.host_function(ctx, base);
  });
  RenderTargetSet* set = GetRenderTargetSet();
  CallInitDisplayTargets(set, 1920, 1080, 1280, 720);
  EXPECT_EQ(init_args, (std::vector<uint32_t>{kRenderTargetSetHandle, 1920, 1080, 1280, 720}));
  EXPECT_EQ(storage_args, (std::vector<uint32_t>{kDisplayStorageFlags}));
  EXPECT_EQ(set->targetWidth, 1280);
  // What the flags ask of the level-0 framebuffer: four samples, the depth image not resolved
  // (the colour image is), seven bands.
  const FramebufferObject* fb = Framebuffer(set->level0.framebufferIds[0]);
  ASSERT_NE(fb, nullptr);
  EXPECT_EQ(fb->multisample, 2u);
  EXPECT_NE(fb->flags & kFramebufferSkipDepthResolve, 0u);
  EXPECT_EQ(fb->flags & kFramebufferSkipColorResolve, 0u);
  EXPECT_EQ(fb->bandCount, 7u);
  EXPECT_NE(fb->flags & kFramebufferTiled, 0u);
  // A word that names no set does nothing but log.
  rex::ppc::PPCContext ctx{};
  ctx.SetArg32(0, 0x1234);
  capture_.sink().Clear();
  InitDisplayTargetsGuest(ctx, nullptr);
  EXPECT_EQ(capture_.sink().Count("render", rex::log::Level::kError), 1u);
}

// --- drawing into the set and the composite ----------------------------------------------------

TEST_F(RenderTargetsTest, BeginEndAndTheCompositeQuad) {
  RenderTargetSet* set = GetRenderTargetSet();
  InitDisplayTargets(set, 1280, 720, 1280, 720);
  const int32_t depth = globals().stateBlock.stackDepth;
  BeginRenderToTargetSet(set);
  EXPECT_NE(globals().framebuffers.boundFramebuffer, nullptr);
  EXPECT_EQ(globals().stateBlock.current.viewport.viewport[2], 1280);
  EndRenderToTargetSet(set);
  EXPECT_EQ(globals().stateBlock.stackDepth, depth);
  EXPECT_EQ(globals().framebuffers.boundFramebuffer, nullptr);

  // A target of 640 x 360 in the 1280 x 720 surface: su = sv = 0.5.
  set->targetWidth = 640;
  set->targetHeight = 360;
  for (uint8_t flip : {0, 1}) {
    SCOPED_TRACE(flip);
    device().ClearRecords();
    DrawTargetQuad(set, set->levelTexture, flip);
    ASSERT_EQ(device().draws().size(), 1u);
    const platform::d3d::DrawSnapshot& draw = device().draws()[0];
    const platform::d3d::ElementSnapshot* position = draw.Find(0);
    const platform::d3d::ElementSnapshot* colour = draw.Find(10);
    const platform::d3d::ElementSnapshot* coords = draw.Find(5);
    ASSERT_NE(position, nullptr);
    ASSERT_NE(colour, nullptr);
    ASSERT_NE(coords, nullptr);
    ASSERT_GE(position->values.size(), 4u);
    const float xy[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    const float st[2][4][2] = {{{0, 0}, {0, 0.5f}, {0.5f, 0.5f}, {0.5f, 0}}, {{0, 0.5f}, {0, 0}, {0.5f, 0}, {0.5f, 0.5f}}};
    for (int v = 0; v < 4; ++v) {
      EXPECT_EQ(position->values[v][0], xy[v][0]) << v;
      EXPECT_EQ(position->values[v][1], xy[v][1]) << v;
      EXPECT_EQ(position->values[v][2], 0.0f) << v;
      EXPECT_EQ(coords->values[v][0], st[flip][v][0]) << v;
      EXPECT_EQ(coords->values[v][1], st[flip][v][1]) << v;
      ASSERT_GE(colour->bytes.size(), 4u);
      EXPECT_EQ(colour->bytes[v], (std::array<uint8_t, 4>{255, 255, 255, 255})) << v;
    }
    // Sampled nearest from the set's texture on unit 0.
    EXPECT_EQ(draw.samplers[0].texture, Object(set->levelTexture->textureId).texture);
    EXPECT_EQ(Object(set->levelTexture->textureId).givenMinFilter, 427u);
    // Afterwards: unit 0 active, nothing bound to the target, texturing off, the arrays off.
    EXPECT_EQ(globals().textures.activeUnit, 0u);
    EXPECT_EQ(GetBoundTextureRecord(globals().textures, set->levelTexture->target), nullptr);
    EXPECT_EQ(globals().stateBlock.current.textureEnabled[0], 0);
    EXPECT_EQ(globals().clientArrays.arrays[0].enabled, 0);
    EXPECT_EQ(globals().clientArrays.arrays[3].enabled, 0);
    EXPECT_EQ(globals().clientArrays.arrays[8].enabled, 0);
  }
  // No texture: nothing drawn.
  device().ClearRecords();
  DrawTargetQuad(set, nullptr, 0);
  EXPECT_TRUE(device().draws().empty());
}

TEST_F(RenderTargetsTest, TheCompositeRestoresTheState) {
  RenderTargetSet* set = GetRenderTargetSet();
  InitDisplayTargets(set, 1920, 1080, 1280, 720);
  EnableCapability(141);
  EnableCapability(172);
  SetDepthWriteEnabled(1);
  SetViewportRect(10, 20, 30, 40);
  const int32_t depth = globals().stateBlock.stackDepth;
  device().ClearRecords();
  DrawTargetSetComposite(set);
  ASSERT_EQ(device().draws().size(), 1u);
  const platform::d3d::DrawSnapshot& draw = device().draws()[0];
  EXPECT_FALSE(draw.depth_test);
  EXPECT_FALSE(draw.depth_write);
  EXPECT_EQ(draw.viewport.width, 1920u);
  // Restored: the pushed groups come back, the programs are off, the matrices stay the box.
  EXPECT_EQ(globals().stateBlock.stackDepth, depth);
  uint8_t on = 0;
  IsCapabilityEnabled(141, &on);
  EXPECT_EQ(on, 1);
  IsCapabilityEnabled(172, &on);
  EXPECT_EQ(on, 1);
  EXPECT_EQ(globals().stateBlock.current.viewport.viewport[0], 10);
  EXPECT_EQ(globals().stateBlock.vertexProgramEnabled, 0);
  EXPECT_EQ(globals().matrixMode, kMatrixModeModelView);
}

}  // namespace
}  // namespace title::render
