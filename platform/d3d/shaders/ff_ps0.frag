#version 450
#extension GL_GOOGLE_include_directive : require
// Fixed-function pixel program 0: the colour modulated by 0 texture(s).
#include "register_map.glsl"
layout(location = 0) in vec4 in_colour;
layout(location = 0) out vec4 out_colour;
void main() {
  vec4 c = in_colour;
  if (!ZqrAlphaPasses(c.a)) discard;
  out_colour = c;
}
