#include "title/render/resources/texture_environment.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "testing/render/render_fixture.h"
#include "title/render/resources/resources_constants.h"
#include "title/render/textures/textures.h"

namespace title::render {
namespace {

class TextureEnvironmentTest : public test::render::RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    CreateDevice();
  }
  float UnitBias(uint32_t unit) {
    return std::bit_cast<float>(platform::d3d::DecodeFetchConstant(device().fetch_constants[unit]).lod_bias_bits);
  }
  Matrix& Top() { return *globals().currentMatrixStack->top; }
};

TEST_F(TextureEnvironmentTest, BiasAndCoordinateReplaceOnTheActiveUnit) {
  uint32_t id = 0;
  GenerateTextureObjects(1, &id);
  SetActiveTextureUnit(kTextureUnitBase + 2);
  BindTextureObject(286, id);  // first bind: defaults only
  DefineTextureImage(286, 0, 470, 8, 8, 0, 527, 348, nullptr);
  SetTextureParameterFloat(286, 646, 0.25f);  // the object's own bias
  const RenderStateRecord before = globals().stateBlock.current;

  // 420 and names the layer does not act on change nothing.
  SetTextureEnvironment(420, 646, 5);
  SetTextureEnvironment(672, 647, 5);
  SetTextureEnvironment(792, 794, 5);
  SetTextureEnvironment(1, 646, 5);
  EXPECT_EQ(std::memcmp(&before, &globals().stateBlock.current, sizeof before), 0);
  EXPECT_FLOAT_EQ(UnitBias(2), 0.25f);

  SetTextureEnvironmentFloat(672, 646, 0.5f);
  EXPECT_FLOAT_EQ(UnitBias(2), 0.5f);
  EXPECT_FLOAT_EQ(globals().textures.records[id - 1].lodBias, 0.25f);  // not stored in the object
  BindTextureObject(286, id);  // a bind brings back the object's own bias
  EXPECT_FLOAT_EQ(UnitBias(2), 0.25f);

  globals().stateBlock.current.changedGroups = 0;
  SetTextureEnvironment(792, 793, 0x1234);
  EXPECT_EQ(globals().stateBlock.current.point.pointCoordReplace[2], 0x34);
  EXPECT_EQ(globals().stateBlock.current.point.pointCoordReplace[0], 0);
  EXPECT_NE(globals().stateBlock.current.changedGroups & 0x2u, 0u);
}

TEST_F(TextureEnvironmentTest, LookAtAndOrtho2D) {
  SelectMatrixStack(kMatrixModeModelView);
  // A start that is not the identity, so a multiplication by anything else would show.
  const float start[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1};
  std::memcpy(Top().m, start, sizeof start);

  // From the origin towards -z with up +y: the identity (and a translation by zero).
  LookAt(0, 0, 0, 0, 0, -1, 0, 1, 0);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(Top()[i], start[i]) << i;

  // Eye equal to the centre: the upper 3 x 3 block becomes zero, then the negated eye is added.
  base::SetIdentityMatrix(Top());
  LookAt(1, 2, 3, 1, 2, 3, 0, 1, 0);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(Top()[4 * r + c], 0.0f) << r << c;
  EXPECT_EQ(Top()[15], 1.0f);
  EXPECT_EQ(Top()[12], 0.0f);  // the zero block turns the translation into zero as well
  EXPECT_EQ(Top()[13], 0.0f);

  // A real view: from (0, 0, 5) towards the origin maps the origin to z = -5.
  base::SetIdentityMatrix(Top());
  LookAt(0, 0, 5, 0, 0, 0, 0, 1, 0);
  EXPECT_FLOAT_EQ(Top()[14], -5.0f);
  EXPECT_FLOAT_EQ(Top()[0], 1.0f);
  EXPECT_FLOAT_EQ(Top()[10], 1.0f);

  // Ortho2D with equal sides changes nothing; otherwise the unit box maps onto clip space.
  std::memcpy(Top().m, start, sizeof start);
  Ortho2D(1, 1, 0, 1);
  Ortho2D(0, 1, 2, 2);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(Top()[i], start[i]) << i;
  base::SetIdentityMatrix(Top());
  Ortho2D(0, 1, 0, 1);
  EXPECT_FLOAT_EQ(Top()[0], 2.0f);
  EXPECT_FLOAT_EQ(Top()[5], 2.0f);
  EXPECT_FLOAT_EQ(Top()[12], -1.0f);
  EXPECT_FLOAT_EQ(Top()[13], -1.0f);
  // z = 0 lies inside the depth range.
  const float depth = Top()[14];
  EXPECT_GE(depth, 0.0f);
  EXPECT_LE(depth, 1.0f);
}

TEST_F(TextureEnvironmentTest, BackgroundColourWord) {
  InitBackgroundColorWord();
  uint32_t word = 0xDEADBEEF;
  GetBackgroundColorWord(&word);
  EXPECT_EQ(word, kDefaultBackgroundColor);
  SetBackgroundColorWord(0xFF800000u);
  GetBackgroundColorWord(&word);
  EXPECT_EQ(word, 0xFF800000u);
  GetBackgroundColorWord(nullptr);
  InitBackgroundColorWord();
}

}  // namespace
}  // namespace title::render
