#version 450
#extension GL_GOOGLE_include_directive : require
// Fixed-function pixel program 2: the colour modulated by 2 texture(s).
#include "register_map.glsl"
ZQR_SAMPLER_2D(0, tex0);
ZQR_SAMPLER_2D(1, tex1);
layout(location = 0) in vec4 in_colour;
layout(location = 1) in vec2 in_uv0;
layout(location = 2) in vec2 in_uv1;
layout(location = 0) out vec4 out_colour;
void main() {
  vec4 c = in_colour;
  c *= texture(tex0, in_uv0);
  c *= texture(tex1, in_uv1);
  if (!ZqrAlphaPasses(c.a)) discard;
  out_colour = c;
}
