// Fuzzes the shader container parser and the code paths that take container bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/d3d/device.h"
#include "platform/d3d/shader_container.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace platform::d3d;
  auto info = ParseShaderContainer(std::span<const uint8_t>(data, size));
  if (info) {
    auto again = WriteShaderContainer(*info);
    if (!again || again->size() != size) __builtin_trap();
  }
  // The pointer-only entry points read the length from the header: give them a copy padded
  // so the 12 header bytes exist, as a caller's code buffer would.
  std::vector<uint8_t> copy(data, data + size);
  if (copy.size() < 12) copy.resize(12, 0);
  if (ShaderContainerSize(copy.data()) <= copy.size()) {
    uint32_t count = 0;
    GetShaderInputSemantics(copy.data(), nullptr, &count);
    if (ConstantTable* t = CreateConstantTableObject(copy.data())) t->Release();
  }
  std::vector<uint32_t> words(size / 4);
  for (size_t i = 0; i < words.size(); ++i)
    words[i] = uint32_t{data[4 * i]} | uint32_t{data[4 * i + 1]} << 8 | uint32_t{data[4 * i + 2]} << 16 |
               uint32_t{data[4 * i + 3]} << 24;
  (void)SpirvInputLocations(words);
  return 0;
}
