// The matrix stacks: mode selection, loads, products, projections, the translation's fused
// order and the matrix read-backs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "testing/render/render_fixture.h"

namespace title::render {
namespace {

class MatrixStackTest : public test::render::RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    CreateDevice();
  }
  MatrixStack& stack(uint32_t i) { return Globals().matrixStacks[i]; }
  uint32_t CurrentIndex() { return static_cast<uint32_t>(Globals().currentMatrixStack - Globals().matrixStacks); }
  const Matrix& Top() { return *Globals().currentMatrixStack->top; }
  static Matrix Identity() {
    Matrix m;
    base::SetIdentityMatrix(m);
    return m;
  }
  static bool Same(const Matrix& a, const Matrix& b) { return std::memcmp(a.m, b.m, sizeof a.m) == 0; }
};

TEST_F(MatrixStackTest, StartUpGivesIdentitiesEverywhere) {
  EXPECT_EQ(Globals().matrixMode, kMatrixModeModelView);
  EXPECT_EQ(CurrentIndex(), 0u);
  const uint32_t capacities[] = {32, 32, 4};
  for (uint32_t i = 0; i < kMatrixStackCount; ++i) {
    MatrixStack& s = stack(i);
    EXPECT_EQ(s.capacity, i < 3 ? capacities[i] : i < 19 ? 10u : 4u) << i;
    EXPECT_EQ(s.top, s.base);
    EXPECT_EQ(s.changed, 0);
    for (uint32_t k = 0; k < s.capacity; ++k) EXPECT_TRUE(Same(s.base[k], Identity())) << i << " " << k;
  }
  EXPECT_EQ(stack(26).base + 4, Globals().matrixPool + kMatrixPoolSize);  // the pool is used exactly
}

TEST_F(MatrixStackTest, ModeSelection) {
  struct Case {
    uint32_t mode;
    uint32_t stack;  // 99: unchanged
  };
  SelectMatrixStack(kMatrixModeProjection);
  for (Case c : {Case{1130, 99}, Case{1139, 99}, Case{377, 99}, Case{381, 99}, Case{1131, 19}, Case{1138, 26},
                 Case{378, 0}, Case{379, 1}}) {
    const uint32_t before = CurrentIndex(), mode_before = Globals().matrixMode;
    SelectMatrixStack(c.mode);
    EXPECT_EQ(CurrentIndex(), c.stack == 99 ? before : c.stack) << c.mode;
    EXPECT_EQ(Globals().matrixMode, c.stack == 99 ? mode_before : c.mode) << c.mode;
  }
  // Mode 380 follows the active texture unit when selected again.
  Globals().textures.activeUnit = 5;
  SelectMatrixStack(kMatrixModeTexture);
  EXPECT_EQ(CurrentIndex(), 8u);
  Globals().textures.activeUnit = 6;
  SelectMatrixStack(kMatrixModeTexture);
  EXPECT_EQ(CurrentIndex(), 9u);
}

TEST_F(MatrixStackTest, LoadsProductsAndProjections) {
  float given[16];
  for (int i = 0; i < 16; ++i) given[i] = static_cast<float>(i);
  LoadMatrix(given);
  const float stored[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
  EXPECT_EQ(std::memcmp(Top().m, stored, sizeof stored), 0);
  EXPECT_EQ(stack(0).changed, 1);
  EXPECT_EQ(stack(0).changed2, 1);
  LoadMatrix(nullptr);
  EXPECT_EQ(std::memcmp(Top().m, stored, sizeof stored), 0);

  // The translation by (1, 2, 3): loaded in the interface layout, and applied to the identity.
  const float translation[16] = {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1};
  LoadMatrix(translation);
  EXPECT_EQ(Top()[12], 1.0f);
  EXPECT_EQ(Top()[13], 2.0f);
  EXPECT_EQ(Top()[14], 3.0f);
  LoadIdentityMatrix();
  TranslateCurrentMatrix(1, 2, 3);
  EXPECT_EQ(Top()[12], 1.0f);
  EXPECT_EQ(Top()[13], 2.0f);
  EXPECT_EQ(Top()[14], 3.0f);
  EXPECT_EQ(Top()[15], 1.0f);

  // The top multiplied by itself is its square.
  float m[16];
  for (int i = 0; i < 16; ++i) m[i] = static_cast<float>((i * 7) % 5) - 2.0f;
  LoadMatrix(m);
  Matrix expected;
  base::MultiplyMatrix4Simd(expected, Top(), Top());
  MultiplyCurrentMatrix(Top().m);
  EXPECT_TRUE(Same(Top(), expected));
  // The argument multiplies from the left: scale(2, 3, 4) x translation(1, 2, 3) keeps the
  // translation row (1, 2, 3, 1); the other order would scale it to (2, 6, 12, 1).
  LoadIdentityMatrix();
  TranslateCurrentMatrix(1, 2, 3);
  const float scale[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1};
  MultiplyCurrentMatrix(scale);
  const float scaled_then_moved[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1};
  EXPECT_EQ(std::memcmp(Top().m, scaled_then_moved, sizeof scaled_then_moved), 0);

  // Perspective: near 0 or far below 0 changes nothing, flags included.
  SelectMatrixStack(kMatrixModeProjection);
  stack(1).changed = 0;
  const Matrix before = Top();
  ApplyMatrixTransformA(-1, 1, -1, 1, 0, 10);
  ApplyMatrixTransformA(-1, 1, -1, 1, 1, -10);
  ApplyMatrixTransformA(-1, 1, -1, 1, std::nan(""), 10);
  ApplyMatrixTransformB(2, 2, 0, 1, 0, 1);
  EXPECT_TRUE(Same(Top(), before));
  EXPECT_EQ(stack(1).changed, 0);
  ApplyMatrixTransformA(-1, 1, -1, 1, 1, 3);
  EXPECT_EQ(Top()[0], 1.0f);
  EXPECT_EQ(Top()[10], -1.5f);
  EXPECT_EQ(Top()[11], -1.0f);
  EXPECT_EQ(Top()[14], -1.5f);
  EXPECT_EQ(stack(1).changed, 1);
  // The projection multiplies from the left too: P x translation(1, 2, 3) adds -1 x (1, 2, 3, 1)
  // to row 2 of P and leaves row 3; translation x P would leave row 2 and make row 3
  // (1, 2, -6, -3).
  LoadIdentityMatrix();
  TranslateCurrentMatrix(1, 2, 3);
  ApplyMatrixTransformA(-1, 1, -1, 1, 1, 3);
  const float projected[16] = {1, 0, 0, 0, 0, 1, 0, 0, -1, -2, -4.5f, -1, 0, 0, -1.5f, 0};
  EXPECT_EQ(std::memcmp(Top().m, projected, sizeof projected), 0);
  // Orthographic (0, 1, 0, 1, 0, 1) on the identity applies (near 0 is allowed).
  LoadIdentityMatrix();
  ApplyMatrixTransformB(0, 1, 0, 1, 0, 1);
  EXPECT_EQ(Top()[0], kOrthoScale);
  EXPECT_EQ(Top()[5], kOrthoScale);
  EXPECT_EQ(Top()[10], kOrthoDepthFactor);
  EXPECT_EQ(Top()[12], -1.0f);
  EXPECT_EQ(Top()[13], -1.0f);
  EXPECT_EQ(Top()[14], 0.0f);
  EXPECT_EQ(Top()[15], 1.0f);
}

// Row 3 gains x row 0 + y row 1 + z row 2 through fused steps in the title's order; inputs are
// searched until the fused result differs from the separately rounded one, so the check tells
// the two apart.
TEST_F(MatrixStackTest, TranslationKeepsTheFusedOrder) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> d(-3.0f, 3.0f);
  int checked = 0;
  for (int attempt = 0; attempt < 1000 && checked < 20; ++attempt) {
    float m[16];
    for (float& v : m) v = d(rng);
    const float x = d(rng), y = d(rng), z = d(rng);
    float fused[4], separate[4];
    fused[0] = m[12] + std::fma(x, m[0], std::fma(y, m[4], z * m[8]));
    separate[0] = m[12] + (x * m[0] + (y * m[4] + z * m[8]));
    for (int j = 1; j < 4; ++j) {
      fused[j] = m[12 + j] + std::fma(z, m[8 + j], std::fma(x, m[j], y * m[4 + j]));
      separate[j] = m[12 + j] + (z * m[8 + j] + (x * m[j] + y * m[4 + j]));
    }
    if (std::memcmp(fused, separate, sizeof fused) == 0) continue;
    ++checked;
    float given[16];  // the interface layout of m
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) given[4 * r + c] = m[4 * c + r];
    LoadMatrix(given);
    TranslateCurrentMatrix(x, y, z);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(std::bit_cast<uint32_t>(Top()[12 + j]), std::bit_cast<uint32_t>(fused[j]));
    for (int i = 0; i < 12; ++i) EXPECT_EQ(Top()[i], m[i]);
  }
  EXPECT_EQ(checked, 20);
}

TEST_F(MatrixStackTest, ReadBacks) {
  // A camera-layout matrix loaded into the projection stack reads back unchanged with 603.
  float camera[16];
  for (int i = 0; i < 16; ++i) camera[i] = 0.5f * static_cast<float>(i) - 3.0f;
  SelectMatrixStack(kMatrixModeProjection);
  LoadMatrix(camera);
  float out[16];
  GetRenderStateFloats(603, out);
  EXPECT_EQ(std::memcmp(out, camera, sizeof out), 0);
  GetRenderStateFloats(162, out);
  EXPECT_EQ(std::memcmp(out, Top().m, sizeof out), 0);
  GetRenderStateFloats(1101, out);
  EXPECT_EQ(std::memcmp(out, Top().m, sizeof out), 0);
  // 602 transposes the model-view top: stored (0, 3) lands at (3, 0).
  SelectMatrixStack(kMatrixModeModelView);
  LoadIdentityMatrix();
  TranslateCurrentMatrix(4, 5, 6);
  GetRenderStateFloats(602, out);
  EXPECT_EQ(out[3], 4.0f);
  EXPECT_EQ(out[12], 0.0f);
  EXPECT_EQ(out[0], 1.0f);
  GetRenderStateFloats(161, out);
  EXPECT_EQ(out[12], 4.0f);
  // The active unit's texture stack.
  Globals().textures.activeUnit = 2;
  SelectMatrixStack(kMatrixModeTexture);
  TranslateCurrentMatrix(7, 0, 0);
  GetRenderStateFloats(163, out);
  EXPECT_EQ(out[12], 7.0f);
  GetRenderStateFloats(604, out);
  EXPECT_EQ(out[3], 7.0f);
}

}  // namespace
}  // namespace title::render
