/*
 * Supplies the shader set source from a replaceable pointer, falling back to a constant built from
 * the layer's own tables.
 */
#include "testing/render/shader_set_source.h"

#include "title/render/resources/resources_constants.h"

namespace test::render {
namespace {
const title::render::ShaderSetSource* g_source = nullptr;
}  // namespace

// Only the pointer is kept, so the source must outlive its use.
void UseShaderSetSource(const title::render::ShaderSetSource* source) { g_source = source; }

}  // namespace test::render

namespace title::render {

const ShaderSetSource& CurrentShaderSetSource() {
  static constexpr ShaderSetSource kOurs{kShaderEntrySources, kShaderEntryCallbacks, kShaderArchiveName};
  return test::render::g_source != nullptr ? *test::render::g_source : kOurs;
}

}  // namespace title::render
