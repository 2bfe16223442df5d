#version 450
// A deliberately broken shader: the build rule must fail on it.
layout(location = 0) out vec4 out_colour;
void main() {
  out_colour = undefined_name;
}
