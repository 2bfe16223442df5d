#version 450
#extension GL_GOOGLE_include_directive : require
// Shader set entry 3, vertex program of the page pass: one quad a tile. The vertex colour's
// bytes are the tile's column and row in the tile-map texture and the quad corner (0 low x low
// y, 1 low x high y, 2 high x high y, 3 high x low y); the corner gives the pixel position
// inside the tile.
#include "register_map.glsl"
layout(location = 0) in vec3 in_position;
layout(location = 2) in vec4 in_colour;
layout(location = 0) flat out ivec2 out_tile;
layout(location = 1) out vec2 out_inside;
void main() {
  gl_Position = ZqrTransform(in_position, 72);
  gl_PointSize = pc.point_size;
  ivec3 bytes = ivec3(in_colour.rgb * 255.0 + 0.5);
  out_tile = bytes.xy;
  int corner = bytes.z;
  out_inside = vec2(corner >= 2 ? 8.0 : 0.0, (corner == 1 || corner == 2) ? 8.0 : 0.0);
}
