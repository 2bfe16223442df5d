// Display-list processing: what only the display layer uses. The board hands one display list
// per frame to ProcessDisplayListFrame (title/display/display.h); everything that lasts from
// frame to frame lives in one DisplayListWorkBuffer, reached through DisplayListWork().
//
// The list region (board memory, big-endian words; at most 0x8000 words, bounded by the view):
//
//   jump word     bit 31 = 1; bits 2-19 the target word index ((w >> 2) & 0x3FFFF)
//   command word  bit 31 = 0; bits 29-30 polygon mode; bits 23-27 command number; operands follow
//
//   number  length            effect
//   0       1                 nothing
//   1, 17   5                 draw prepared object (texture-coordinate, attribute, object address,
//                             polygon limit)
//   2, 18   10 + 9 n          draw strip group: two start positions, n nine-word strip records,
//                             then a word whose bits 0-1 are 0
//   3       7                 frame parameters (six words of signed 16-bit x:y), at most 8 a list
//   4       3 + word 2        halfword-table load
//   5       3 + word 2        word-table load
//   6       3 + 2 x word 2    lighting-table load
//   7       2                 lighting control word
//   8, 16   2                 skip
//   9       3                 projection scale (two f32)
//   10      4                 light direction (three f32)
//   11      13                object matrix rows 0-2, column by column (twelve f32)
//   12      4                 object matrix column 3 of rows 0-2 (three f32)
//   13      4                 skip
//   14      34 + 3 x word 33  skip
//   15      1                 hand the converted vertices over and end
//   19, 21  1                 end without hand-over
//   20      3 + word 2        skip
//   22      2                 texture-environment value 0.0 (word 1 has no effect)
//   23-31   1                 end without hand-over
//
// A list ends without hand-over when a jump or command leaves the region, when a command's
// operands or counts would run past it, or after kMaxListWords interpreted words (a cycle).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "rex/base/byte_order.h"
#include "rex/base/log.h"
#include "title/display/display.h"
#include "title/render/render.h"

namespace title::display {

inline constexpr rex::log::LogCategory kDisplayListLog{"display", "Display lists, their geometry and texture pages"};

inline constexpr uint32_t kListRegionWords = 0x8000;
inline constexpr uint32_t kListRegionBytes = kListRegionWords * 4;
// A list stops after this many interpreted words (eight passes over the region).
inline constexpr uint64_t kMaxListWords = 8ull * kListRegionWords;
inline constexpr uint32_t kListStartOffsetMask = 0x7FFFC;
inline constexpr uint32_t kNoListStartOffset = 0x20000;  // and above: no list runs
inline constexpr uint32_t kMaxParameterCommands = 8;

// Descriptor bytes (big-endian words) and the block sizes of a hand-over.
inline constexpr uint32_t kDescriptorStartOffset = 0;
inline constexpr uint32_t kDescriptorListAddress = 4;
inline constexpr uint32_t kDescriptorPolygonFlag = 20;
inline constexpr uint32_t kDescriptorBytes = 21;
inline constexpr uint32_t kColourBlockBytes = 8192;
inline constexpr uint32_t kParameterBlockBytes = 32768;
inline constexpr uint32_t kHandOverAlignment = 64;
inline constexpr uint32_t kTextureMemoryAlignment = 16;

inline constexpr uint32_t kListWordTableEntries = 32768;
inline constexpr uint32_t kListHalfwordTableEntries = 65536;
inline constexpr uint32_t kLightingTableEntries = 32;
inline constexpr uint32_t kConvertedVertexCapacity = 65535;
inline constexpr uint32_t kTransformedPositionsReset = 5120;
inline constexpr uint32_t kTransformedNormalsReset = 2560;

// The shading-ramp texture: 64 shade levels by 1024 colour entries, four bytes a texel.
inline constexpr uint32_t kShadingRampTextureKey = 0x27000001;
inline constexpr uint32_t kShadingRampFormat = 470;
inline constexpr uint32_t kShadingRampWidth = 64;
inline constexpr uint32_t kShadingRampHeight = 1024;
inline constexpr uint32_t kShadingTexelBytes = kShadingRampWidth * kShadingRampHeight * 4;
inline constexpr uint32_t kShadingRampUnit = 542;  // texture unit 1
inline constexpr uint32_t kFilterNearest = 427;
inline constexpr uint32_t kFilterLinear = 428;
inline constexpr uint32_t kDecodedTexelCount = 4194304;  // two bytes each

using Vec3 = std::array<float, 3>;

// One entry of the lighting table, loaded by command 6.
struct LightingEntry {
  float diffuseWeight = 0.0f;   // bits 0-7 of the list word
  float ambientLevel = 0.0f;    // bits 8-15
  float specularWeight = 0.0f;  // bits 16-23
  uint32_t exponentCode = 0;    // bits 24-31; 0: no specular term
};

// The interpreter's lasting state.
struct DisplayListState {
  std::array<float, 16> objectMatrix{};  // row-major; rows 0-2 transform prepared objects
  Vec3 lightDirection{};
  uint32_t parameterCommandCount = 0;  // commands 3 applied in this list (0-8)
  uint8_t parametersSent = 0;          // the board display has a parameter block for this list
  FrameParameterBlock frameParameters{};  // the last block handed to the board display
  uint32_t lightingControl = 0;
  uint32_t polygonsEnabled = 0;  // the descriptor's polygon flag of the last list run
  float lastPolygonDepth = 0.0f;
};

// Everything the display-list processing keeps from frame to frame. One instance, made by
// InitDisplayListSystem and never freed while the title runs.
struct DisplayListWorkBuffer {
  rex::ByteView textureMemory;  // the board's texture memory copy (empty: not given yet)
  std::array<uint8_t, kParameterBlockBytes> parameterBlock{};  // the frame's copy, big-endian
  std::array<uint32_t, kListWordTableEntries> listWordTable{};
  std::array<LightingEntry, kLightingTableEntries> lightingTable{};
  std::array<uint16_t, kListHalfwordTableEntries> listHalfwordTable{};
  DisplayListState state;
  std::array<uint8_t, kColourBlockBytes> colourBlock{};  // the frame's copy, big-endian
  // Texel (row i, column k) is bytes 4 (64 i + k) to + 3, in memory order.
  std::array<uint8_t, kShadingTexelBytes> shadingTexels{};
  render::TextureRecord* shadingRampTexture = nullptr;
  std::array<uint8_t, kDecodedTexelCount * 2> decodedTexels{};  // texels of [shade, alpha]
  std::vector<Vec3> transformedPositions;
  std::vector<Vec3> transformedNormals;
  std::vector<ConvertedVertex> convertedVertices;  // kConvertedVertexCapacity records
  uint32_t convertedVertexCount = 0;               // in use in the current list
};

// What a draw command passes on to the conversion: the call's board display reference.
struct InterpreterContext {
  BoardDisplayRef display;
};

// The work buffer (null before InitDisplayListSystem, or when its allocation failed).
DisplayListWorkBuffer* DisplayListWork();
// Brings a freshly made work buffer into its initial state; returns it.
DisplayListWorkBuffer& InitWorkBuffer(DisplayListWorkBuffer& work);
// Resets the matrix, textures, arrays, tables and interpreter state.
void ResetWorkBuffer(DisplayListWorkBuffer& work);
// Sends the default frame parameters once per list, unless the list has sent its own.
void EnsureFrameDefaultsSent(DisplayListWorkBuffer& work, const InterpreterContext& context);

// Interprets one list from word `start` of `list` (at most kListRegionWords words). The caller
// hands one use of `display` over; its block is released and cleared before the call returns.
void ParseDisplayList(DisplayListWorkBuffer& work, BoardDisplayRef& display, rex::ByteView list, uint32_t start);

// Rewrites every shading texel from the colour-block copy and uploads them to the ramp texture.
void RebuildShadingRampTexture(DisplayListWorkBuffer& work);

// Non-zero while the boot table job runs: the job thread stores it with release, and the
// frame entry reads it with acquire and runs no frame while it is set.
std::atomic<uint8_t>& DisplayListJobRunning();

// Tests: destroys the work buffer (the ramp texture is left to the texture manager), so that the
// next InitDisplayListSystem makes a fresh one.
void DestroyDisplayListSystemForTest();

}  // namespace title::display
