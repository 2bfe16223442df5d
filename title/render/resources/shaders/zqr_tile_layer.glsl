// The body of the layer pass programs, compiled once for each layer (ZQR_LAYER 0 or 1), target
// (ZQR_FRONT 0 for the back target, 1 for the front one), mode (ZQR_FIXED 1 for mode 0, which
// scrolls and masks here; 0 for the modes the plane drawers scroll by geometry) and line table
// (ZQR_LINES). Units: 0 the page target, 1 the line tables, 2 the layer masks, 3 the colours.
// Pixel registers: 0 the picture level in x; 2 the layer's scroll (x, y) in mode 0.
#include "register_map.glsl"
#include "zqr_tile_common.glsl"
ZQR_SAMPLER_2D(0, pages);
ZQR_SAMPLER_2D(1, lines);
ZQR_SAMPLER_2D(2, masks);
ZQR_SAMPLER_2D(3, colours);
layout(location = 1) in vec2 in_uv0;
layout(location = 0) out vec4 out_colour;
void main() {
  ivec2 screen = ivec2(floor(gl_FragCoord.xy));
  // The page under the piece and the position inside it, in page pixels.
  ivec2 at = ivec2(floor(in_uv0 * 1024.0));
  ivec2 page = clamp(at >> 9, ivec2(0), ivec2(1)) << 9;
  ivec2 inside = at - page;
#if ZQR_FIXED
  inside += ivec2(ps_bank.c[2].xy);
#endif
#if ZQR_LINES
  uint entry = ZqrTexelWord(texelFetch(lines, ivec2(clamp(screen.y, 0, 383), ZQR_LAYER * 2), 0), false);
  int offset = int(entry & 0x3FFu);
  if (offset >= 512) offset -= 1024;
  inside.x += offset;
#endif
#if ZQR_FIXED
  if (ZqrTexelByte(texelFetch(masks, ivec2(ZQR_LAYER * 64 + clamp(screen.x >> 3, 0, 63), clamp(screen.y, 0, 383)), 0)) >= 128u)
    discard;
#endif
  vec4 t = texelFetch(pages, page + (inside & ivec2(511)), 0);
  if (t.a < 0.5) discard;
  bool front = t.b >= 0.5;
  if (front != (ZQR_FRONT == 1)) discard;
  uint index = uint(t.r * 255.0 + 0.5) | (uint(t.g * 255.0 + 0.5) << 8);
  vec3 rgb = texelFetch(colours, ivec2(int(index & 2047u), int(index >> 11)), 0).rgb * ps_bank.c[0].x;
  out_colour = vec4(rgb, 1.0);
}
