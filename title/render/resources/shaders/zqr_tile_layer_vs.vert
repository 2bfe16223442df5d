#version 450
#extension GL_GOOGLE_include_directive : require
// Shader set entry 3, vertex program of the layer passes: a page piece, its texture
// coordinates into the page target passed on.
#include "register_map.glsl"
layout(location = 0) in vec3 in_position;
layout(location = 4) in vec2 in_uv0;
layout(location = 1) out vec2 out_uv0;
void main() {
  gl_Position = ZqrTransform(in_position, 72);
  gl_PointSize = pc.point_size;
  out_uv0 = in_uv0;
}
