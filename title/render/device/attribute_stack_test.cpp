// The lighting group's setters, the attribute stack and the default render state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "testing/render/render_fixture.h"

namespace title::render {
namespace {

namespace d3d = platform::d3d;

// Each test starts with a device already created by SetUp. A change can then be checked in two
// places: the record shows what the renderer stores, and the test device's state and journal show
// what was sent on. The tests compare the two, because a setter or a pop could update one and
// leave the other stale. The helpers go through Globals() and device() on each call, so they
// follow a device that is replaced in mid-test.
class AttributeStackTest : public test::render::RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    CreateDevice();
  }
  RenderStateBlock& block() { return Globals().stateBlock; }
  RenderStateRecord& record() { return Globals().stateBlock.current; }
  const d3d::RenderState& state() { return device().render_state(); }
  // Counts journal lines that begin with the prefix; rfind from position 0 can match only at the
  // start. A short prefix therefore covers a family of calls: "Set" counts SetCullMode and
  // SetDeviceViewport alike.
  size_t Lines(const std::string& prefix) {
    const auto& j = device().journal();
    return static_cast<size_t>(std::count_if(j.begin(), j.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }
};

TEST_F(AttributeStackTest, TheDefaultStateIsOnTheDevice) {
  const RenderStateRecord& r = record();
  EXPECT_EQ(r.changedGroups, 0u);
  EXPECT_EQ(r.fog.fogScale, 1.0f);
  EXPECT_EQ(r.color.colorWriteMaskBits, 15u);
  EXPECT_EQ(r.color.blendControl, d3d::kBlendWordOff);
  EXPECT_EQ(r.point.pointSizeMax, kPointSizeMaxDefault);
  EXPECT_EQ(r.viewport.viewport[2], 1920);
  EXPECT_EQ(r.scissor.scissorRect[3], 1080);
  EXPECT_EQ(block().stackDepth, 0);
  EXPECT_EQ(state().viewport, (d3d::Viewport{0, 0, 1920, 1080, 0.0f, 1.0f}));
  EXPECT_EQ(state().scissor, (d3d::ScissorRect{0, 0, 1920, 1080}));
  EXPECT_EQ(state().blend_word[0], d3d::kBlendWordOff);
  EXPECT_EQ(state().color_mask, 15u);
  EXPECT_EQ(state().depth_func, 1u);  // 22: less
  EXPECT_EQ(state().depth_write, 1u);
  EXPECT_EQ(state().alpha_func, 7u);
  EXPECT_EQ(state().point_size_max, kPointSizeMaxDefault);
  EXPECT_EQ(state().point_sprite, 1u);
  EXPECT_EQ(state().fill_mode, 0u);
  // The lighting defaults, the cutoff through its cosine.
  EXPECT_EQ(r.lighting.lights[0].diffuse[0], 1.0f);
  EXPECT_EQ(r.lighting.lights[1].specular[3], 0.0f);
  // The record holds the cosine of the cutoff angle, and -1 is the cosine of 180 degrees.
  EXPECT_FLOAT_EQ(r.lighting.lights[3].spotCutoffCos, -1.0f);
  EXPECT_EQ(r.lighting.lights[3].spotDirection[2], -1.0f);
  EXPECT_EQ(r.lighting.frontMaterial.diffuse[1], 0.8f);
  EXPECT_EQ(r.lighting.backMaterial.ambient[0], 0.2f);
  EXPECT_EQ(r.lighting.shadeModel, 403u);
  EXPECT_EQ(r.lighting.colorMaterialFace, kFaceFrontAndBack);
  // The default viewport reached the device once.
  devices_.reset();
  // A fresh set of devices brings an empty journal, so the count below covers this one creation
  // and not the one in SetUp. The old set is destroyed first, since assignment alone would build
  // the new one while the old still existed.
  devices_ = std::make_unique<test::render::RecordingDevices>();
  ASSERT_EQ(CreateRenderDevice(), 1u);
  EXPECT_EQ(Lines("SetDeviceViewport"), 1u);
}

TEST_F(AttributeStackTest, LightingSetters) {
  RenderStateRecord& r = record();
  const float p0[4] = {1, 2, 3, 0}, p1[4] = {1, 2, 3, 1};
  // Lights are numbered from 496, so 496 is index 0, 497 is index 1 and 500 is index 4.
  SetLightParameter(r, 496, 338, p0);
  EXPECT_EQ(r.lighting.lights[0].position[0], 1.0f);
  EXPECT_EQ(r.lighting.lights[0].position[3], 0.0f);
  SelectMatrixStack(kMatrixModeModelView);
  LoadIdentityMatrix();
  TranslateCurrentMatrix(10, 0, 0);
  // The position goes through the current model-view matrix as it is set: x becomes 1 + 10 = 11,
  // while y and z stay as given.
  SetLightParameter(r, 497, 338, p1);
  const float* q = r.lighting.lights[1].position;
  EXPECT_EQ(q[0], 11.0f);
  EXPECT_EQ(q[1], 2.0f);
  EXPECT_EQ(q[2], 3.0f);
  EXPECT_EQ(q[3], 1.0f);
  // A restore transforms once more.
  RestoreLightingState(block(), r.lighting);
  // The input is the stored position, which already contains the translation, so x becomes 11 + 10
  // = 21.
  EXPECT_EQ(r.lighting.lights[1].position[0], 21.0f);
  EXPECT_EQ(r.lighting.lights[0].position[0], 1.0f);  // w 0: kept
  // Light 504: nothing, not even the bit; parameter 345: only the bit.
  r.changedGroups = 0;
  SetLightParameter(r, 504, 336, p1);
  EXPECT_EQ(r.changedGroups, 0u);
  SetLightParameter(r, 496, 345, p1);
  EXPECT_EQ(r.changedGroups, kLightingGroupBit);
  const float cutoff = 60.0f;
  SetLightParameter(r, 500, 341, &cutoff);
  // The angle is passed in degrees, and the cosine of 60 degrees is 0.5. The comparison allows for
  // float rounding.
  EXPECT_FLOAT_EQ(r.lighting.lights[4].spotCutoffCos, 0.5f);
  // Materials: shininess on both faces; a light parameter on a material stores nothing.
  const float eight = 8.0f;
  SetMaterialParameter(r, kFaceFrontAndBack, 375, &eight);
  // One scalar fills every element of the shininess array.
  for (float f : r.lighting.frontMaterial.shininess) EXPECT_EQ(f, 8.0f);
  for (float f : r.lighting.backMaterial.shininess) EXPECT_EQ(f, 8.0f);
  // This must be a copy and not a reference, or the byte comparison below would compare the
  // material with itself.
  const MaterialFaceState before = r.lighting.frontMaterial;
  r.changedGroups = 0;
  SetMaterialParameter(r, kFaceFront, 338, p1);
  EXPECT_EQ(std::memcmp(&before, &r.lighting.frontMaterial, sizeof before), 0);
  EXPECT_EQ(r.changedGroups, kLightingGroupBit);
  SetMaterialParameter(r, kFaceBack, 374, p1);
  EXPECT_EQ(r.lighting.backMaterial.emission[3], 1.0f);
  EXPECT_EQ(r.lighting.frontMaterial.emission[0], 0.0f);
  const float colour[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  // Parameter 127 leaves the ambient colour alone; 128 is the one that writes it.
  SetLightingGroupColor(r, 127, colour);
  EXPECT_NE(r.lighting.lightModelAmbient[0], 0.1f);
  SetLightingGroupColor(r, 128, colour);
  EXPECT_EQ(r.lighting.lightModelAmbient[3], 0.4f);
  SetShadingMode(402);
  EXPECT_EQ(r.lighting.shadeModel, 402u);
}

// The cases of the stack as one table: a push, a change, a pop, and what the record, the
// device and the change bits show afterwards.
TEST_F(AttributeStackTest, PushChangePop) {
  // The lambdas capture this reference, and the ones that capture by reference also reach state()
  // and Lines() through the fixture. They run inside this test, so the captures stay valid.
  RenderStateRecord& r = record();
  struct Case {
    const char* name;
    uint32_t mask;
    std::function<void()> change;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"viewport comes back", 0x800, [] { SetViewportRect(1, 2, 3, 4); },
       [&] {
         EXPECT_EQ(r.viewport.viewport[2], 1920);
         EXPECT_EQ(state().viewport, (d3d::Viewport{0, 0, 1920, 1080, 0.0f, 1.0f}));
       }},
      {"nothing changed, nothing re-applied", 0x800, [] {}, [&] { EXPECT_EQ(Lines("Set"), 0u); }},
      {"-1 with the alpha test: the colour group only", 0xFFFFFFFF, [] { EnableCapability(166); },
       [&] {
         EXPECT_EQ(r.color.alphaTestEnabled, 0);
         EXPECT_EQ(state().alpha_test, 0u);
         EXPECT_EQ(Lines("SetCullMode"), 0u);  // the enable group's restore did not run
       }},
      {"-1 with blending: turned off again", 0xFFFFFFFF, [] { EnableCapability(172); },
       [&] { EXPECT_EQ(state().blend_word[0], d3d::kBlendWordOff); }},
      {"0x2000 only: the flags, not the depth group", 0x2000,
       [] {
         // Two changes under a mask that saves only one of them. The pop switches the depth test
         // off again, but the compare function keeps 25 because its group was not saved.
         EnableCapability(141);
         SetDepthCompare(25);
       },
       [&] {
         EXPECT_EQ(state().depth_test, 0u);
         EXPECT_EQ(r.depth.depthFunc, 25u);
       }},
      {"0x40000: texture enables stay as changed", 0x40000, [] { EnableCapability(286); },
       [&] { EXPECT_EQ(r.textureEnabled[0], 1); }},
      {"fog index", 0x80,
       [&] {
         const int32_t seven = 7;
         SetFogGroupParameter(r, 134, &seven);
       },
       [&] { EXPECT_EQ(r.fog.fogIndex, 3.0f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the push so that the push saves it; the fog case changes it to 7 and expects 3
    // back.
    r.fog.fogIndex = 3.0f;
    r.changedGroups = 0x4;  // a mark from before the push
    PushAttributes(c.mask);
    // A push starts with no change bits, so at the pop the bits set tell what changed since. With
    // none set, the pop sends nothing to the device.
    EXPECT_EQ(r.changedGroups, 0u);
    c.change();
    // The change itself makes device calls. Clearing here leaves only the pop's calls for the
    // check to count.
    device().ClearJournal();
    PopAttributes();
    c.check();
    EXPECT_EQ(block().stackDepth, 0);
    // The pop merges the bits from before the push back in, so the earlier mark survives the pair.
    EXPECT_EQ(r.changedGroups & 0x4, 0x4u);
    // The texture case leaves its enable switched on by design, so it is undone here to keep it
    // out of the next case.
    DisableCapability(286);
    DisableCapability(141);
  }
}

// A push's pop keeps the change bits of groups the push did not save, so an enclosing pop
// still restores a group changed inside.
TEST_F(AttributeStackTest, AnEnclosingPopRestoresAGroupChangedInside) {
  RenderStateRecord& r = record();
  PushAttributes(0x4800);  // colour and viewport
  PushAttributes(0x800);   // viewport
  ApplyColorMask(r, 0, 1, 0, 1);
  PopAttributes();
  EXPECT_EQ(r.changedGroups & kColorGroupBit, kColorGroupBit);
  // The four flags become bits 0 to 3, so 0, 1, 0, 1 gives 2 + 8 = 10. The inner pop leaves this
  // mask in place because it saved only the viewport.
  EXPECT_EQ(state().color_mask, 10u);
  PopAttributes();
  EXPECT_EQ(r.color.colorWriteMaskBits, 15u);
  EXPECT_EQ(state().color_mask, 15u);
}

TEST_F(AttributeStackTest, PushesPastSixteenStayPaired) {
  RenderStateRecord& r = record();
  SetViewportRect(0, 0, 100, 100);  // what the first push saves
  for (int i = 0; i < 17; ++i) {
    // Each push saves the viewport set by the round before: the first saves 100, the second 200
    // and the sixteenth 214. The seventeenth finds the stack full and raises only the overflow
    // count, so its 216 is never saved.
    PushAttributes(0x800);
    SetViewportRect(0, 0, 200 + i, 200 + i);
  }
  EXPECT_EQ(block().stackDepth, 16);
  EXPECT_EQ(block().overflowDepth, 1u);
  PopAttributes();  // the seventeenth push's pop: only the count
  EXPECT_EQ(block().stackDepth, 16);
  EXPECT_EQ(r.viewport.viewport[2], 216);
  PopAttributes();  // the sixteenth: the viewport before it
  EXPECT_EQ(r.viewport.viewport[2], 214);
  // The fifteen entries left give back 213 down to 200 and finally 100, the size from before the
  // first push.
  for (int i = 0; i < 15; ++i) PopAttributes();
  EXPECT_EQ(block().stackDepth, 0);
  EXPECT_EQ(r.viewport.viewport[2], 100);
  EXPECT_EQ(state().viewport.width, 100);
  device().ClearJournal();
  PopAttributes();  // nothing saved: nothing happens
  EXPECT_TRUE(device().journal().empty());
}

TEST_F(AttributeStackTest, PopLocksInSharedModeAndPushDoesNot) {
  EnterSharedDeviceMode();
  device().ClearJournal();
  PushAttributes(0x800);
  // A push only copies the record, so it makes no device call and needs no lock.
  EXPECT_TRUE(device().journal().empty());
  SetViewportRect(0, 0, 5, 5);
  PopAttributes();
  const auto& j = device().journal();
  // This compares whole journal lines, unlike Lines(), so only an exact "LockDevice()" counts.
  EXPECT_EQ(std::count(j.begin(), j.end(), "LockDevice()"), 2);  // the viewport setter and the pop
  LeaveSharedDeviceMode();
  EXPECT_EQ(state().viewport.width, 1920);
}

}  // namespace
}  // namespace title::render
