// The shader set: four entries of vertex and pixel program variants, made at game start from
// the compiled shader files of the shader archive. The drawing code writes the selectors and
// selects an entry; the entry turns the selector values into one vertex and one pixel variant
// (mixed radix, dimension 0 the lowest digit) and binds them. The public calls are in
// title/render/render.h.
#pragma once

#include <cstdint>
#include <span>

#include "title/render/render.h"

namespace title::render {

inline constexpr uint32_t kShaderSelectorCount = 11;
inline constexpr uint32_t kShaderEntryCount = 5;  // entry 0 is never filled
inline constexpr int32_t kNoShaderEntry = 5;

struct ShaderSetEntry;
using ShaderSelectFunction = int32_t (*)(ShaderSetEntry* entry);

struct ShaderSetProgram {
  uint32_t key;
  const int32_t* vertexLimits;  // dimensionCount values: the highest selector value told apart
  const int32_t* pixelLimits;
  int32_t vertexVariantCount;
  int32_t pixelVariantCount;
  uint32_t* vertexProgramIds;
  uint32_t* pixelProgramIds;
};

struct ShaderSetEntry {
  uint32_t id;
  int32_t programCount;
  ShaderSetProgram* programs;
  int32_t dimensionCount;
  const int32_t* dimensionSelectors;  // for each dimension, the selector word (0..10) that drives it
  ShaderSelectFunction selectCallback;
};

struct ShaderSetState {
  ShaderSetEntry entries[kShaderEntryCount];
  uint32_t currentPixelProgram;
  int32_t currentEntry;
  uint8_t loaded;
  uint32_t currentVertexProgram;
  int32_t ShaderSelectors[kShaderSelectorCount];
};

// The title data the set is built from (ours in resources_constants.h).
struct ShaderProgramSource {
  uint32_t key;
  const int32_t* vertexLimits;
  const int32_t* pixelLimits;
  int32_t vertexVariantCount;
  int32_t pixelVariantCount;
  const char* const* vertexFiles;  // one per vertex variant
  const char* const* pixelFiles;
};

struct ShaderEntrySource {
  uint32_t id;
  int32_t programCount;
  const ShaderProgramSource* programs;
  int32_t dimensionCount;
  const int32_t* dimensionSelectors;
};

// The select function of an entry id; a list ends with entry id 5.
struct ShaderEntryCallback {
  uint32_t entryId;
  ShaderSelectFunction select;
};

struct ShaderSetSource {
  std::span<const ShaderEntrySource, 4> entries;  // entries 1 to 4
  const ShaderEntryCallback* callbacks;
  const char* archiveName;
};

// The set's state (the selectors are written by the drawing code).
ShaderSetState& ShaderSet();
// The title data LoadShaderSet reads: ours. Alone in shader_set_source.cpp, so that a test
// program can link its own (testing/render/shader_set_source.h).
const ShaderSetSource& CurrentShaderSetSource();

// Binds the variant pair the selectors choose for the program of the key: 0, or -1 when the
// key names no program or a variant index is out of range (nothing bound then).
int32_t BindShaderVariant(ShaderSetEntry* entry, uint32_t key);
// The two variant indices of the current selectors for a program of an entry.
void ComputeShaderVariant(const ShaderSetEntry& entry, const ShaderSetProgram& program, int32_t* vertex_index,
                          int32_t* pixel_index);

}  // namespace title::render
