// The compiled containers of our own shaders, embedded at build time (the packer writes the
// table from platform/d3d/shaders/).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace platform::d3d {

struct EmbeddedShader {
  std::string_view name;
  std::span<const uint8_t> container;
};

std::span<const EmbeddedShader> BuiltinShaderContainers();
const EmbeddedShader* FindBuiltinShader(std::string_view name);

}  // namespace platform::d3d
