#version 450
#extension GL_GOOGLE_include_directive : require
// Shader set entry 3, pixel program of the page pass: the tile-map entry of the quad's tile
// (unit 1), the pattern pixel under it (unit 0, mirrored by bit 15), written as the colour
// index, priority and opacity the layer passes read (see zqr_tile_common.glsl).
#include "register_map.glsl"
#include "zqr_tile_common.glsl"
ZQR_SAMPLER_2D(0, patterns);
ZQR_SAMPLER_2D(1, tile_maps);
layout(location = 0) flat in ivec2 in_tile;
layout(location = 1) in vec2 in_inside;
layout(location = 0) out vec4 out_colour;
void main() {
  uint entry = ZqrTexelWord(texelFetch(tile_maps, clamp(in_tile, ivec2(0), ivec2(127)), 0), true);
  uint tile = entry & 0x3FFFu;
  ivec2 inside = clamp(ivec2(floor(in_inside)), ivec2(0), ivec2(7));
  if ((entry & 0x8000u) != 0u) inside.x = 7 - inside.x;
  ivec2 at = ivec2(int(tile % 128u) * 8, int(tile / 128u) * 8) + inside;
  uint value = ZqrTexelByte(texelFetch(patterns, at, 0)) & 15u;
  if (value == 0u) {
    out_colour = vec4(0.0);
    return;
  }
  uint index = ((tile >> 6) << 4) | value;
  out_colour = vec4(float(index & 255u) / 255.0, float(index >> 8) / 255.0, float((entry >> 14) & 1u), 1.0);
}
