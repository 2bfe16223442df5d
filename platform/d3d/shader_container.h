// Our compiled-shader container: what CompileShaderSource hands out and what the shader
// objects are made from. Little-endian throughout:
//
//   offset 0  magic "ZQSH"
//          4  u16 version (1)
//          6  u16 kind (0 vertex, 1 pixel)
//          8  u32 total size in bytes (the code carries its own length)
//         12  u16 name length, then the name (1..64 bytes, no NUL)
//             u16 input count (at most 16), then per input: u8 usage, u8 usage index,
//                 u8 location, u8 reserved (0)
//             u16 constant count (at most 32), then per range: u8 register set
//                 (0 vertex bank, 1 pixel bank), u8 reserved, u16 first register, u16 count
//             u16 sampler count (at most 16), then per sampler: u8 unit (0..15),
//                 u8 dimension (0 2D, 1 cube, 2 line)
//             u32 SPIR-V size in bytes (a multiple of 4, at least 20), then the SPIR-V words
//   The total size must equal the bytes the fields take: nothing may follow.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "rex/base/expected.h"

namespace platform::d3d {

inline constexpr uint32_t kShaderMagic = 0x4853515A;  // "ZQSH" read little-endian
inline constexpr uint16_t kShaderVersion = 1;
inline constexpr size_t kShaderMaxName = 64;
inline constexpr size_t kShaderMaxInputs = 16;
inline constexpr size_t kShaderMaxConstants = 32;
inline constexpr size_t kShaderMaxSamplers = 16;
inline constexpr size_t kShaderMaxSize = 16u << 20;
inline constexpr uint32_t kRegistersPerBank = 256;

enum class ShaderKind : uint16_t { kVertex = 0, kPixel = 1 };

struct ShaderInput {
  uint8_t usage = 0;
  uint8_t usage_index = 0;
  uint8_t location = 0;
  bool operator==(const ShaderInput&) const = default;
};

struct ShaderConstantRange {
  uint8_t register_set = 0;  // 0 vertex bank, 1 pixel bank
  uint16_t first = 0;
  uint16_t count = 0;
  bool operator==(const ShaderConstantRange&) const = default;
};

struct ShaderSampler {
  uint8_t unit = 0;
  uint8_t dimension = 0;  // 0 2D, 1 cube, 2 line
  bool operator==(const ShaderSampler&) const = default;
};

struct ShaderInfo {
  ShaderKind kind = ShaderKind::kVertex;
  std::string name;
  std::vector<ShaderInput> inputs;
  std::vector<ShaderConstantRange> constants;
  std::vector<ShaderSampler> samplers;
  std::vector<uint32_t> spirv;
};

// Parses a container; every count and length is checked against the bytes given.
rex::Result<ShaderInfo> ParseShaderContainer(std::span<const uint8_t> bytes);
// The total size a container claims, read from its first 12 bytes (0 when they are not a
// container header or the size is out of bounds).
uint32_t ShaderContainerSize(const uint8_t* header12);
// Writes a container; fails when a field breaks the limits above.
rex::Result<std::vector<uint8_t>> WriteShaderContainer(const ShaderInfo& info);

// The Input variables of a SPIR-V module with their Location decorations (built-ins left
// out), for checking a declaration against its compiled code.
rex::Result<std::vector<uint32_t>> SpirvInputLocations(std::span<const uint32_t> words);

}  // namespace platform::d3d
