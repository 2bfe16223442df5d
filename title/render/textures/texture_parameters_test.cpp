// Texture parameters on the active unit's sampler, and the format facts.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "platform/d3d/formats.h"
#include "testing/render/render_fixture.h"
#include "title/render/textures/textures.h"

namespace title::render {
namespace {

namespace d3d = platform::d3d;

class TextureParameterTest : public test::render::RenderTest {
 protected:
  // The base set-up runs first, then the device is created, so that parameter calls in the tests
  // reach a real sampler as well as the record.
  void SetUp() override {
    RenderTest::SetUp();
    CreateDevice();
    uint32_t id = 0;
    GenerateTextureObjects(1, &id);
    BindTextureObject(286, id);
    // Ids start at 1 while the records are indexed from 0. `r_` is the record of the texture bound
    // to target 286, which the tests compare with the sampler.
    r_ = &Globals().textures.records[id - 1];
  }
  // Decodes the unit's current fetch constant on each call, so a stored result does not follow
  // later changes.
  d3d::FetchConstantFields Fetch(uint32_t unit = 0) { return d3d::DecodeFetchConstant(device().fetch_constants[unit]); }
  TextureObjectRecord* r_ = nullptr;
};

TEST_F(TextureParameterTest, FiltersAndAnisotropy) {
  // 432 is the last entry of the filter table, giving minification filter 1 and mip filter 1.
  SetTextureParameter(286, 434, 432);
  EXPECT_EQ(r_->minFilter, 1u);
  EXPECT_EQ(r_->mipFilter, 1u);
  EXPECT_EQ(Fetch().mip_filter, 1);
  EXPECT_EQ(r_->givenMinFilter, 432u);
  SetTextureParameter(286, 433, 430);
  EXPECT_EQ(r_->magFilter, 1u);
  // Both filters are 1 at this point, so turning anisotropy on has to promote both to 4.
  SetTextureParameterFloat(286, 1946, 8.0f);
  EXPECT_EQ(r_->maxAnisotropy, 8u);
  EXPECT_EQ(r_->minFilter, 4u);
  EXPECT_EQ(r_->magFilter, 4u);
  d3d::FetchConstantFields f = Fetch();
  EXPECT_EQ(d3d::AnisotropyFromCode(f.aniso_code), 8u);
  EXPECT_TRUE(f.aniso_min);
  EXPECT_TRUE(f.aniso_mag);
  // The record says 4, but the sampler's own field still reads 1, with anisotropy shown by
  // separate flags.
  EXPECT_EQ(f.min_filter, 1);
  EXPECT_EQ(device().sampler_anisotropy[0], 8);
  SetTextureParameter(286, 434, 432);  // a linear filter set after the anisotropy: anisotropic
  EXPECT_EQ(r_->minFilter, 4u);
  // Turning anisotropy off has to bring the promoted filters back to 1 without their being set
  // again.
  SetTextureParameterFloat(286, 1946, 1.0f);
  EXPECT_EQ(r_->maxAnisotropy, 1u);
  EXPECT_EQ(r_->minFilter, 1u);
  EXPECT_EQ(Fetch().aniso_code, 0);
  EXPECT_FALSE(Fetch().aniso_min);
  SetTextureParameterFloat(286, 1946, 100.0f);
  EXPECT_EQ(r_->maxAnisotropy, 16u);
  SetTextureParameterFloat(286, 1946, std::nanf(""));
  EXPECT_EQ(r_->maxAnisotropy, 1u);
  // Far beyond the 32-bit integer range, so the limit has to be applied before the conversion.
  SetTextureParameterFloat(286, 1946, 1e30f);
  EXPECT_EQ(r_->maxAnisotropy, 16u);
  // A float given for an integer name arrives as its bits: 428.0 is rejected.
  const uint32_t before = r_->magFilter;
  SetTextureParameterFloat(286, 433, 428.0f);
  EXPECT_EQ(r_->magFilter, before);
  // 426 lies just below the accepted filter values, and 999 is a name no case handles.
  SetTextureParameter(286, 433, 426);
  SetTextureParameter(286, 999, 1);
  EXPECT_EQ(r_->magFilter, before);
}

TEST_F(TextureParameterTest, WrapLevelsBiasBorderAndTheActiveUnit) {
  SetTextureParameter(286, 435, 599);
  EXPECT_EQ(r_->wrapS, 6u);
  EXPECT_EQ(Fetch().address_u, 6);
  // 1234 is not a wrap mode, so the record keeps its 0.
  SetTextureParameter(286, 436, 1234);
  EXPECT_EQ(r_->wrapT, 0u);
  SetTextureParameter(286, 517, 2578);
  EXPECT_EQ(Fetch().address_w, 7);
  SetTextureParameter(286, 533, 2);
  SetTextureParameter(286, 534, 5);
  EXPECT_EQ(Fetch().min_mip, 2);
  EXPECT_EQ(Fetch().max_mip, 5);
  EXPECT_EQ(r_->maxLevel, 5u);
  SetTextureParameterFloat(286, 646, -0.5f);
  EXPECT_EQ(r_->lodBias, -0.5f);
  // The bias is compared by bit pattern, as the sampler holds it.
  EXPECT_EQ(Fetch().lod_bias_bits, std::bit_cast<uint32_t>(-0.5f));
  // `some` has a single non-zero component, enough to turn the border on. In `odd`, -3.0 alone
  // already packs to a non-zero byte, whatever the other components give.
  const float none[4] = {0, 0, 0, 0}, some[4] = {0.1f, 0, 0, 0}, odd[4] = {std::nanf(""), -3.0f, 1e20f, 0};
  SetTextureParameterVector(286, 322, some);
  EXPECT_EQ(r_->borderColour, 0xFFFFFFFFu);
  EXPECT_EQ(Fetch().border, 1);
  SetTextureParameterVector(286, 322, none);
  EXPECT_EQ(r_->borderColour, 0u);
  EXPECT_EQ(Fetch().border, 0);
  SetTextureParameterVector(286, 322, odd);  // -3 x 255 packs to a non-zero byte
  EXPECT_EQ(r_->borderColour, 0xFFFFFFFFu);
  // The given colour is kept unscaled and unclamped, even though the border itself is reduced to
  // on or off.
  EXPECT_EQ(r_->givenBorderColour[1], -3.0f);
  // The parameter goes to the active unit's sampler, whichever unit the texture is on.
  SetActiveTextureUnit(543);
  SetTextureParameter(286, 435, 530);
  EXPECT_EQ(Fetch(2).address_u, 2);
  // Unit 0 keeps the code from the first wrap call, although the same texture's record has changed
  // since.
  EXPECT_EQ(Fetch(0).address_u, 6);
  EXPECT_NE(device().sampler_dirty_mask & (uint64_t{1} << 29), 0u);
  // A target without a bound texture: nothing.
  SetTextureParameter(514, 435, 440);
}

TEST(TextureFormats, LevelSizesLayoutsAndBits) {
  struct Size {
    uint32_t format, w, h, bytes;
  };
  // The block rows cover sizes below 4, which count as 4, and sizes that are not multiples of 4,
  // which are not rounded up: 6 x 6 in format 2026 is 36 / 2 = 18. Formats 444, 448 and 2030 sit
  // next to accepted ones and have to give 0.
  for (Size s : {Size{470, 64, 1024, 262144}, Size{452, 128, 128, 32768}, Size{447, 1024, 1024, 1048576},
                 Size{2026, 1, 1, 8}, Size{2027, 2, 2, 8}, Size{2028, 4, 4, 16}, Size{2029, 1, 1, 16},
                 Size{2026, 256, 256, 32768}, Size{2029, 256, 256, 65536}, Size{2026, 0, 0, 8}, Size{2029, 0, 0, 16},
                 Size{2026, 12, 12, 72}, Size{2026, 6, 6, 18}, Size{470, 0, 64, 0}, Size{824, 2, 2, 64},
                 Size{826, 3, 3, 72}, Size{444, 4, 4, 0}, Size{448, 4, 4, 0}, Size{2030, 4, 4, 0},
                 Size{0xFFFFFFFF, 4, 4, 0}})
    EXPECT_EQ(TextureLevelByteSize(s.format, s.w, s.h), s.bytes) << s.format << " " << s.w << "x" << s.h;
  uint32_t chain = 0;
  // Nine levels from 256 down to 1. The last three, of sides 4, 2 and 1, take 8 bytes each, so the
  // sum is 32768 + 8192 + 2048 + 512 + 128 + 32 + 24 = 43704.
  for (uint32_t l = 0; l <= 8; ++l) chain += TextureLevelByteSize(2026, std::max(1u, 256u >> l), std::max(1u, 256u >> l));
  EXPECT_EQ(chain, 43704u);
  // Starting from 7 shows that the zeros expected for format 2026 further down are really written.
  uint32_t layout = 7, type = 7;
  TextureUploadLayout(470, &layout, &type);
  EXPECT_EQ(layout, 527u);
  EXPECT_EQ(type, 348u);
  TextureUploadLayout(468, nullptr, &type);
  EXPECT_EQ(type, 522u);
  TextureUploadLayout(2026, &layout, &type);
  EXPECT_EQ(layout, 0u);
  EXPECT_EQ(type, 0u);
  // Both outputs may be left out at once; the call just has to return.
  TextureUploadLayout(470, nullptr, nullptr);
  // Besides single bits, this fixes the results for zero, which is 32, and for 6, which has two
  // bits set and gives 2.
  for (auto [x, n] : {std::pair{0u, 32u}, {1u, 0u}, {0x10000u, 16u}, {6u, 2u}, {0x80000000u, 31u}})
    EXPECT_EQ(SingleBitIndex(x), n) << x;
}

}  // namespace
}  // namespace title::render
