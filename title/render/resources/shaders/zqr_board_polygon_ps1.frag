#version 450
#extension GL_GOOGLE_include_directive : require
// Shader set entry 1, pixel program with a page texture on unit 0 (shade and alpha; a fetch
// gives the shade in red, green and blue and the alpha in alpha): the texel's shade times the
// vertex grey picks the shade column, and its alpha times the vertex alpha is the polygon's;
// otherwise as the untextured program.
#include "register_map.glsl"
ZQR_SAMPLER_2D(0, page);
ZQR_SAMPLER_2D(1, ramp);
layout(location = 0) in vec4 in_colour;
layout(location = 1) in vec2 in_uv0;
layout(location = 2) in float in_ramp_row;
layout(location = 0) out vec4 out_colour;
void main() {
  vec4 texel = texture(page, in_uv0);
  ivec2 size = textureSize(ramp, 0);
  int column = clamp(int(in_colour.r * texel.r * float(size.x)), 0, size.x - 1);
  int row = clamp(int(in_ramp_row + 0.5), 0, size.y - 1);  // the row interpolated, rounded
  vec3 rgb = texelFetch(ramp, ivec2(column, row), 0).rgb * ps_bank.c[0].x;
  vec4 t = ps_bank.c[1];
  float a = in_colour.a * texel.a * (t.x != 0.0 ? t.x : 1.0) * t.w;
  if (!ZqrAlphaPasses(a)) discard;
  out_colour = vec4(rgb, a);
}
