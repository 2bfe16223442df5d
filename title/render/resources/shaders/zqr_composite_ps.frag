#version 450
#extension GL_GOOGLE_include_directive : require
// Shader set entry 4, pixel program: the texel of unit 0 at the coordinate. The composite
// draws it with nearest sampling set on the texture, white vertices, and the alpha test,
// blending and depth test switched off, so the texel is the pixel as it stands: no colour
// product and no alpha test, whose discard would make a software driver store every pixel
// through a mask.
#include "register_map.glsl"
ZQR_SAMPLER_2D(0, tex0);
layout(location = 1) in vec2 in_uv0;
layout(location = 0) out vec4 out_colour;
void main() {
  out_colour = texture(tex0, in_uv0);
}
