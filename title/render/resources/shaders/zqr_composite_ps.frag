#version 450
#extension GL_GOOGLE_include_directive : require
// Shader set entry 4, pixel program: the texel of unit 0 nearest to the coordinate (whatever
// the sampler's filter), times the vertex colour.
#include "register_map.glsl"
ZQR_SAMPLER_2D(0, tex0);
layout(location = 0) in vec4 in_colour;
layout(location = 1) in vec2 in_uv0;
layout(location = 0) out vec4 out_colour;
void main() {
  ivec2 size = textureSize(tex0, 0);
  ivec2 texel = clamp(ivec2(floor(in_uv0 * vec2(size))), ivec2(0), size - ivec2(1));
  vec4 c = in_colour * texelFetch(tex0, texel, 0);
  if (!ZqrAlphaPasses(c.a)) discard;
  out_colour = c;
}
