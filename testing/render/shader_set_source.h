// The shader set's title data for tests. A test program that links
// testing_render_shader_set_source gets its title::render::CurrentShaderSetSource in place of the
// layer's own (title/render/resources/shader_set_source.cpp): the source put in place here, else
// ours.
#pragma once

#include "title/render/resources/shader_set.h"

namespace test::render {

// The data LoadShaderSet reads (null: ours again).
void UseShaderSetSource(const title::render::ShaderSetSource* source);

}  // namespace test::render
