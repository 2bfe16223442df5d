// The register map every shader of ours shares with the devices:
//   set 0, binding 0: the vertex bank, 256 registers of four floats (vertex constants)
//   set 0, binding 1: the pixel bank, 256 registers of four floats (pixel constants)
//   set 1, binding n: the texture of sampler unit n (0..15)
//   push constants: alpha test and point size
//   specialization constant 0: whether the pipeline has the alpha test at all (the device
//     makes pipelines with the alpha test off, or always passing, without it: such a pixel
//     program holds neither the compare nor its discard)
// Vertex inputs take locations by usage: 0 position, 1 normal, 2 colour 0, 3 tangent,
// 4 + k texture coordinate k, 12 colour 1.
layout(set = 0, binding = 0, std140) uniform VertexBank { vec4 c[256]; } vs_bank;
layout(set = 0, binding = 1, std140) uniform PixelBank { vec4 c[256]; } ps_bank;

layout(push_constant, std430) uniform PushConstants {
  uint alpha_test;   // 0 off, 1 on
  uint alpha_func;   // compare code 0..7
  float alpha_ref;   // reference, 0..1
  float point_size;  // pixels
} pc;

#define ZQR_SAMPLER_2D(unit, name) layout(set = 1, binding = unit) uniform sampler2D name

// Transforms a position as a row vector by the matrix in vertex registers first..first+3.
vec4 ZqrTransform(vec3 p, int first) {
  return p.x * vs_bank.c[first] + p.y * vs_bank.c[first + 1] + p.z * vs_bank.c[first + 2] +
         vs_bank.c[first + 3];
}

layout(constant_id = 0) const bool kZqrAlphaTest = true;

bool ZqrAlphaPasses(float a) {
  if (!kZqrAlphaTest) return true;
  if (pc.alpha_test == 0u) return true;
  switch (pc.alpha_func) {
    case 0u: return false;
    case 1u: return a < pc.alpha_ref;
    case 2u: return a == pc.alpha_ref;
    case 3u: return a <= pc.alpha_ref;
    case 4u: return a > pc.alpha_ref;
    case 5u: return a != pc.alpha_ref;
    case 6u: return a >= pc.alpha_ref;
    default: return true;
  }
}
