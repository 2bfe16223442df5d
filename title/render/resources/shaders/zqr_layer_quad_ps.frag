#version 450
#extension GL_GOOGLE_include_directive : require
// Shader set entry 2, pixel program: a finished tile layer target drawn as one quad. Its
// texture coordinates count texels; the texel (through the sampler's filter) times the vertex
// colour.
#include "register_map.glsl"
ZQR_SAMPLER_2D(0, layer);
layout(location = 0) in vec4 in_colour;
layout(location = 1) in vec2 in_uv0;
layout(location = 0) out vec4 out_colour;
void main() {
  vec4 c = in_colour * texture(layer, in_uv0 / vec2(textureSize(layer, 0)));
  if (!ZqrAlphaPasses(c.a)) discard;
  out_colour = c;
}
