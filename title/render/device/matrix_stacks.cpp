// The matrix stacks: mode selection, loads, the general product, the perspective and
// orthographic projections and the translation, all on the top of the current stack.
//
// Layout: the stored matrices are row-major in the row-vector convention (translation in
// elements 12-14). LoadMatrix takes the interface's layout (element 4r + c, translation in 3,
// 7, 11) and stores its transpose; MultiplyCurrentMatrix takes the stored layout and computes
// top = m x top.
#include <cmath>
#include <cstring>

#include "title/base/fused_path.h"
#include "title/render/device/render_device.h"

namespace title::render {
namespace {
struct StackShape {
  uint32_t count, capacity;
};
// Stacks 0 and 1 (modes 378, 379), stack 2 (no mode), 3-18 (texture units), 19-26 (1131-1138).
constexpr StackShape kShapes[] = {{2, 32}, {1, 4}, {16, 10}, {8, 4}};

MatrixStack& Current() { return *Globals().currentMatrixStack; }

void MarkChanged(MatrixStack& s) {
  s.changed2 = 1;
  s.changed = 1;
}

}  // namespace

void InitMatrixStacks() {
  RenderGlobals& g = Globals();
  uint32_t stack = 0;
  Matrix* next = g.matrixPool;
  for (StackShape shape : kShapes) {
    for (uint32_t n = 0; n < shape.count; ++n, ++stack) {
      MatrixStack& s = g.matrixStacks[stack];
      s.depth = 0;
      s.capacity = shape.capacity;
      s.base = next;
      for (uint32_t i = 0; i < shape.capacity; ++i) base::SetIdentityMatrix(next[i]);
      next += shape.capacity;
      s.top = s.base;
    }
  }
  g.currentMatrixStack = &g.matrixStacks[0];
  g.matrixMode = kMatrixModeModelView;
}

MatrixStack& StackOfMode(uint32_t mode) {
  RenderGlobals& g = Globals();
  if (mode == kMatrixModeProjection) return g.matrixStacks[1];
  if (mode == kMatrixModeTexture) return g.matrixStacks[3 + (g.textures.activeUnit & 15)];
  if (mode >= 1131 && mode <= 1138) return g.matrixStacks[mode - 1112];
  return g.matrixStacks[0];
}

void SelectMatrixStack(uint32_t mode) {
  const bool known = mode == kMatrixModeModelView || mode == kMatrixModeProjection || mode == kMatrixModeTexture ||
                     (mode >= 1131 && mode <= 1138);
  if (!known) return;
  // Before the stacks are set up (no render device) no stack can be selected, so every matrix
  // call finds none and does nothing.
  if (StackOfMode(mode).top == nullptr) return;
  RenderGlobals& g = Globals();
  g.matrixMode = mode;
  g.currentMatrixStack = &StackOfMode(mode);
}

void LoadIdentityMatrix() {
  if (Globals().currentMatrixStack == nullptr) return;
  base::SetIdentityMatrix(*Current().top);
  MarkChanged(Current());
}

void LoadMatrix(const float* m) {
  if (m == nullptr || Globals().currentMatrixStack == nullptr) return;
  Matrix given;
  std::memcpy(given.m, m, sizeof given.m);
  base::TransposeMatrix(*Current().top, given);
  MarkChanged(Current());
}

void MultiplyCurrentMatrix(const float* m) {
  if (m == nullptr || Globals().currentMatrixStack == nullptr) return;
  Matrix factor;
  std::memcpy(factor.m, m, sizeof factor.m);  // read before the top is written: m may be the top
  Matrix& top = *Current().top;
  base::MultiplyMatrix4Simd(top, factor, top);
  MarkChanged(Current());
}

void ApplyMatrixTransformA(double left, double right, double bottom, double top, double near_value,
                           double far_value) {
  const float l = static_cast<float>(left), r = static_cast<float>(right);
  const float b = static_cast<float>(bottom), t = static_cast<float>(top);
  const float n = static_cast<float>(near_value), f = static_cast<float>(far_value);
  if (l == r || b == t || n == f || !(n > 0.0f) || !(f > 0.0f)) return;
  if (Globals().currentMatrixStack == nullptr) return;
  Matrix p{};
  p[0] = (2.0f * n) / (r - l);
  p[5] = (2.0f * n) / (t - b);
  p[8] = (r + l) / (r - l);
  p[9] = (t + b) / (t - b);
  p[10] = (-1.0f / (f - n)) * f;
  p[11] = -1.0f;
  p[14] = -(n * f) / (f - n);
  Matrix& stored = *Current().top;
  base::MultiplyMatrix4Simd(stored, p, stored);
  MarkChanged(Current());
}

void MultiplyOrthoMatrix(Matrix& target, float l, float r, float b, float t, float n, float f) {
  const float s = kOrthoScale, d = kOrthoDepthFactor;
  Matrix o{};
  o[0] = s / (r - l);
  o[5] = s / (t - b);
  const float depth = d / (f - n);
  o[10] = depth;
  o[12] = -(r + l) / (r - l);
  o[13] = -(t + b) / (t - b);
  o[14] = depth * n;
  o[15] = 1.0f;
  base::MultiplyMatrix4Simd(target, o, target);
}

void ApplyMatrixTransformB(double left, double right, double bottom, double top, double near_value,
                           double far_value) {
  const float l = static_cast<float>(left), r = static_cast<float>(right);
  const float b = static_cast<float>(bottom), t = static_cast<float>(top);
  const float n = static_cast<float>(near_value), f = static_cast<float>(far_value);
  if (l == r || b == t || n == f) return;
  if (Globals().currentMatrixStack == nullptr) return;
  MultiplyOrthoMatrix(*Current().top, l, r, b, t, n, f);
  MarkChanged(Current());
}

void QueryMatrixFloats(uint32_t id, float* out) {
  if (out == nullptr) return;
  RenderGlobals& g = Globals();
  if (g.currentMatrixStack == nullptr) return;
  const Matrix* source = nullptr;
  bool transpose = false;
  switch (id) {
    case 161: source = g.matrixStacks[0].top; break;
    case 162: source = g.matrixStacks[1].top; break;
    case 163: source = StackOfMode(kMatrixModeTexture).top; break;
    case 602: source = g.matrixStacks[0].top, transpose = true; break;
    case 603: source = g.matrixStacks[1].top, transpose = true; break;
    case 604: source = StackOfMode(kMatrixModeTexture).top, transpose = true; break;
    case 1101: source = g.currentMatrixStack->top; break;
    default: return;
  }
  Matrix result;
  if (transpose) base::TransposeMatrix(result, *source);
  else result = *source;
  std::memcpy(out, result.m, sizeof result.m);
}

// --- the fused steps, built for the library's fmaf and for FMA3 ---------------------------------

#define ZQR_FUSED_STEPS "title/render/device/matrix_stacks_fused.inc"
#include "title/base/fused_builds.inc"

void TranslateCurrentMatrix(float x, float y, float z) { ZQR_FUSED_CALL(TranslateCurrentMatrix(x, y, z)); }

}  // namespace title::render

