#version 450
#extension GL_GOOGLE_include_directive : require
// Shader set entry 4, vertex program: the composite quad. Position by the combined matrix in
// registers 72..75; colour and texture coordinates passed on.
#include "register_map.glsl"
layout(location = 0) in vec3 in_position;
layout(location = 2) in vec4 in_colour;
layout(location = 4) in vec2 in_uv0;
layout(location = 0) out vec4 out_colour;
layout(location = 1) out vec2 out_uv0;
void main() {
  gl_Position = ZqrTransform(in_position, 72);
  gl_PointSize = pc.point_size;
  out_colour = in_colour;
  out_uv0 = in_uv0;
}
