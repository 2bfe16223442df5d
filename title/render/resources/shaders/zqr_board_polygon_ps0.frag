#version 450
#extension GL_GOOGLE_include_directive : require
// Shader set entry 1, pixel program without texture: the board's colour hardware. The vertex
// grey picks the shade column and the colour index the row of the shading-ramp texture on
// unit 1; then the picture level (pixel register 0) and the draw list's translucency (pixel
// register 1: the factor in x, 0 for an opaque list, and a further factor in w).
#include "register_map.glsl"
ZQR_SAMPLER_2D(1, ramp);
layout(location = 0) in vec4 in_colour;
layout(location = 1) in vec2 in_uv0;
layout(location = 2) in float in_ramp_row;
layout(location = 0) out vec4 out_colour;
void main() {
  ivec2 size = textureSize(ramp, 0);
  int column = clamp(int(in_colour.r * float(size.x)), 0, size.x - 1);
  int row = clamp(int(in_ramp_row + 0.5), 0, size.y - 1);  // the row interpolated, rounded
  vec3 rgb = texelFetch(ramp, ivec2(column, row), 0).rgb * ps_bank.c[0].x;
  vec4 t = ps_bank.c[1];
  float a = in_colour.a * (t.x != 0.0 ? t.x : 1.0) * t.w;
  if (!ZqrAlphaPasses(a)) discard;
  out_colour = vec4(rgb, a);
}
