#version 450
#extension GL_GOOGLE_include_directive : require
// The further built-in pair: samples unit 0.
#include "register_map.glsl"
ZQR_SAMPLER_2D(0, tex0);
layout(location = 1) in vec2 in_uv0;
layout(location = 0) out vec4 out_colour;
void main() {
  vec4 c = texture(tex0, in_uv0);
  if (!ZqrAlphaPasses(c.a)) discard;
  out_colour = c;
}
