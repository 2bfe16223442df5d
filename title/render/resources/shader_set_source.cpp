// The shader set's title data. This file holds nothing else, so a test program that links its
// own CurrentShaderSetSource (testing/render/shader_set_source.h) never pulls it in.
#include "title/render/resources/resources_constants.h"
#include "title/render/resources/shader_set.h"

namespace title::render {

const ShaderSetSource& CurrentShaderSetSource() {
  static constexpr ShaderSetSource kOurs{kShaderEntrySources, kShaderEntryCallbacks, kShaderArchiveName};
  return kOurs;
}

}  // namespace title::render
