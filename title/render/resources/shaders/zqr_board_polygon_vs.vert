#version 450
#extension GL_GOOGLE_include_directive : require
// Shader set entry 1, vertex program: the board's polygons. The position by the state matrix
// (the combined matrix in registers 72..75); the depth from the polygon's sort depth, scaled
// and biased by register 1 into 0..1 and placed in the batch's slice of the depth range
// (register 1: scale, bias, 1 / n, (n - 1 - k) / n for batch k of n, so later batches lie in
// front); the grey level, alpha, texture coordinates and colour index passed on.
#include "register_map.glsl"
layout(location = 0) in vec3 in_position;
layout(location = 2) in vec4 in_colour;
layout(location = 4) in vec2 in_uv0;
layout(location = 5) in float in_depth;
layout(location = 6) in float in_colour_index;
layout(location = 0) out vec4 out_colour;
layout(location = 1) out vec2 out_uv0;
layout(location = 2) out float out_ramp_row;
void main() {
  vec4 p = ZqrTransform(in_position, 72);
  vec4 slice = vs_bank.c[1];
  float d = clamp(in_depth * slice.x + slice.y, 0.0, 1.0);
  float z = slice.w + d * slice.z;
  gl_Position = vec4(p.xy, z * p.w, p.w);
  gl_PointSize = pc.point_size;
  out_colour = in_colour;
  out_uv0 = in_uv0;
  out_ramp_row = in_colour_index;
}
