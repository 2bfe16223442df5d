#version 450
#extension GL_GOOGLE_include_directive : require
// The further built-in pair: a screen copy. Positions are clip coordinates, unchanged.
#include "register_map.glsl"
layout(location = 0) in vec3 in_position;
layout(location = 4) in vec2 in_uv0;
layout(location = 1) out vec2 out_uv0;
void main() {
  gl_Position = vec4(in_position, 1.0);
  gl_PointSize = pc.point_size;
  out_uv0 = in_uv0;
}
