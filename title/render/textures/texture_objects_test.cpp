// The texture-object pool: ids, deletion, binding and the sampler state it applies, the unit
// selection and the unfiltered view.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/d3d/formats.h"
#include "rex/base/log.h"
#include "testing/render/render_fixture.h"
#include "title/render/textures/textures.h"

namespace title::render {
namespace {

namespace d3d = platform::d3d;

class TextureObjectTest : public test::render::RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    CreateDevice();
  }
  TextureObjectState& state() { return Globals().textures; }
  TextureObjectRecord& record(uint32_t id) { return state().records[id - 1]; }
  size_t Lines(const std::string& prefix) {
    const auto& j = device().journal();
    return static_cast<size_t>(std::count_if(j.begin(), j.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }
  // A generated, bound texture with a 32 x 32 image of format 470 on target 286.
  uint32_t MakeTexture(uint32_t internal = 470) {
    uint32_t id = 0;
    GenerateTextureObjects(1, &id);
    BindTextureObject(286, id);
    std::vector<uint8_t> texels(32 * 32 * 16, 0x40);
    DefineTextureImage(286, 0, internal, 32, 32, 0, 0, internal == 826 ? 0 : 348, texels.data());
    return id;
  }
};

TEST_F(TextureObjectTest, Ids) {
  uint32_t ids[3] = {};
  GenerateTextureObjects(3, ids);
  EXPECT_EQ(ids[0], 1u);
  EXPECT_EQ(ids[2], 3u);
  EXPECT_EQ(state().searchStart, 3u);
  const uint32_t two = 2;
  DeleteTextureObjects(1, &two);
  uint32_t again = 0;
  GenerateTextureObjects(1, &again);
  EXPECT_EQ(again, 2u);
  GenerateTextureObjects(0, ids);
  GenerateTextureObjects(2, nullptr);
  EXPECT_EQ(state().searchStart, 3u);
  // A scan that meets the end first: all zeros, the start back at 0, the records free again.
  for (uint32_t i = 3; i < kTextureObjectCount - 1; ++i) state().records[i].flags = kTextureInUse;
  uint32_t many[2] = {9, 9};
  GenerateTextureObjects(2, many);
  EXPECT_EQ(many[0], 0u);
  EXPECT_EQ(many[1], 0u);
  EXPECT_EQ(state().searchStart, 0u);
  EXPECT_EQ(record(4000).flags, 0u);
  uint32_t last = 0;
  GenerateTextureObjects(1, &last);  // takes the last free record: success, start 0
  EXPECT_EQ(last, 4000u);
  EXPECT_EQ(state().searchStart, 0u);
  // Ids outside 1..4000 are ignored (logged).
  rex::log::ScopedCapture capture;
  const uint32_t bad[2] = {0, 4001};
  DeleteTextureObjects(2, bad);
  EXPECT_EQ(capture.sink().Count("render", rex::log::Level::kWarning), 2u);
}

TEST_F(TextureObjectTest, BindingAppliesTheSamplerFromTheSecondBindOn) {
  uint32_t id = 0;
  GenerateTextureObjects(1, &id);
  device().ClearJournal();
  BindTextureObject(286, id);
  EXPECT_EQ(Lines("BindSamplerTexture"), 0u);  // the first bind gives the defaults only
  EXPECT_EQ(Lines("SetSampler"), 0u);
  const TextureObjectRecord& r = record(id);
  EXPECT_EQ(r.id, id);
  EXPECT_EQ(r.minFilter, 1u);
  EXPECT_EQ(r.mipFilter, 2u);
  EXPECT_EQ(r.maxAnisotropy, 1u);
  EXPECT_EQ(state().targetSlots[0], &r);
  EXPECT_EQ(state().unitRecords[0], &r);
  device().fetch_constants[0] = d3d::FetchConstant{};
  device().sampler_dirty_mask = 0;
  BindTextureObject(286, id);
  EXPECT_EQ(Lines("SetSamplerLodBias(0"), 1u);
  const d3d::FetchConstantFields f = d3d::DecodeFetchConstant(device().fetch_constants[0]);
  EXPECT_EQ(f.min_filter, 1);
  EXPECT_EQ(f.mag_filter, 1);
  EXPECT_EQ(f.mip_filter, 2);
  EXPECT_EQ(f.trilinear, 3);
  EXPECT_EQ(f.address_u, 0);
  EXPECT_TRUE(f.min_bit);
  EXPECT_EQ(device().sampler_dirty_mask, 0x80000000u);
  // Id 0 on 922 clears slot 3, the active unit's sampler and its entry; 583 and 4001 do nothing.
  BindTextureObject(922, id);
  BindTextureObject(922, 0);
  EXPECT_EQ(state().targetSlots[3], nullptr);
  EXPECT_EQ(state().unitRecords[0], nullptr);
  EXPECT_EQ(device().sampler_texture(0), nullptr);
  BindTextureObject(583, id);
  BindTextureObject(286, 4001);
  EXPECT_EQ(state().targetSlots[0], &r);
}

TEST_F(TextureObjectTest, TargetSlotsAreSharedAcrossUnits) {
  const uint32_t first = MakeTexture();
  SetActiveTextureUnit(542);
  const uint32_t second = MakeTexture();
  EXPECT_EQ(state().targetSlots[0], &record(second));
  EXPECT_EQ(device().sampler_texture(0), record(first).texture);  // unit 541 keeps the first
  EXPECT_EQ(device().sampler_texture(1), record(second).texture);
  uint32_t out = 0;
  GetRenderStateValue(298, &out);
  EXPECT_EQ(out, second);
  BindTextureObject(285, first);  // 285 and 286 address the same slot
  EXPECT_EQ(state().targetSlots[0], &record(first));
  // Deleting a bound texture clears every slot, unit entry and sampler that refers to it.
  const uint32_t ids[1] = {first};
  DeleteTextureObjects(1, ids);
  EXPECT_EQ(state().targetSlots[0], nullptr);
  EXPECT_EQ(state().unitRecords[0], nullptr);
  EXPECT_EQ(state().unitRecords[1], nullptr);
  EXPECT_EQ(device().sampler_texture(0), nullptr);
  EXPECT_EQ(device().sampler_texture(1), nullptr);
  EXPECT_EQ(record(first).flags, 0u);
  // A record without a texture leaves no reference behind either.
  uint32_t bare = 0;
  GenerateTextureObjects(1, &bare);
  BindTextureObject(514, bare);
  DeleteTextureObjects(1, &bare);
  EXPECT_EQ(state().targetSlots[1], nullptr);
  EXPECT_EQ(state().unitRecords[1], nullptr);
}

TEST_F(TextureObjectTest, ActiveUnitSelection) {
  SelectMatrixStack(kMatrixModeTexture);
  EXPECT_EQ(Globals().currentMatrixStack, &Globals().matrixStacks[3]);
  Globals().currentMatrixStack = &Globals().matrixStacks[0];
  SetActiveTextureUnit(541);  // the active unit again: nothing, even in mode 380
  EXPECT_EQ(Globals().currentMatrixStack, &Globals().matrixStacks[0]);
  SetActiveTextureUnit(543);
  EXPECT_EQ(state().activeUnit, 2u);
  EXPECT_EQ(Globals().currentMatrixStack, &Globals().matrixStacks[5]);
  uint32_t out = 0;
  GetRenderStateValue(573, &out);
  EXPECT_EQ(out, 543u);
  rex::log::ScopedCapture capture;
  SetActiveTextureUnit(557);
  SetActiveTextureUnit(540);
  EXPECT_EQ(state().activeUnit, 2u);
  EXPECT_EQ(capture.sink().Count("render", rex::log::Level::kWarning), 2u);
  SetTextureUploadFlag(1);
  EXPECT_EQ(state().uploadFlag, 1);
}

TEST_F(TextureObjectTest, PointFiltersSelectTheUnfilteredView) {
  const uint32_t id = MakeTexture(826);
  TextureObjectRecord& r = record(id);
  ASSERT_NE(r.unfilteredView, nullptr);
  EXPECT_EQ(r.unfilteredView->format, 0x1A22AB60u);
  EXPECT_EQ(r.unfilteredView->cpu(), r.texture->cpu());
  SetTextureParameter(286, 433, 427);
  EXPECT_EQ(r.flags & kTextureUnfiltered, 0u);  // the minification filter is still linear
  SetTextureParameter(286, 434, 427);
  EXPECT_NE(r.flags & kTextureUnfiltered, 0u);
  EXPECT_EQ(device().sampler_texture(0), r.unfilteredView);
  SetTextureParameter(286, 434, 428);
  EXPECT_EQ(r.flags & kTextureUnfiltered, 0u);
  EXPECT_EQ(device().sampler_texture(0), r.texture);
}

TEST_F(TextureObjectTest, WrapModes) {
  // Mode 7 (mirror once, then the border) is kept in the fetch constant as written; the Vulkan
  // device draws it as mirror once, then the edge (a gap of the platform).
  struct Case {
    uint32_t wrap;
    int32_t code;
  };
  for (Case c : {Case{440, 0}, Case{644, 1}, Case{2081, 1}, Case{530, 2}, Case{439, 2}, Case{2080, 3}, Case{599, 6},
                 Case{2578, 7}, Case{441, -1}, Case{0, -1}})
    EXPECT_EQ(ConvertWrapMode(c.wrap), c.code) << c.wrap;
}

}  // namespace
}  // namespace title::render
