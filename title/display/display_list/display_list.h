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
#include <thread>
#include <unordered_map>
#include <vector>

#include "rex/base/byte_order.h"
#include "rex/base/log.h"
#include "title/base/matrix.h"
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
// The word addresses of a geometry record that fall in the board's region four, and the
// halfword addresses below kRegionFiveEnd that fall in region five (above: the halfword table).
inline constexpr uint32_t kRegionFourStart = 0x800000;
inline constexpr uint32_t kRegionFourEnd = 0x1000000;
inline constexpr uint32_t kRegionFiveEnd = 0x800000;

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

// Positions, normals and directions: three f32, as the matrix batches take them.
using Vec3 = base::Vector3;

// One entry of the lighting table, loaded by command 6.
struct LightingEntry {
  float diffuseWeight = 0.0f;   // bits 0-7 of the list word
  float ambientLevel = 0.0f;    // bits 8-15
  float specularWeight = 0.0f;  // bits 16-23
  uint32_t exponentCode = 0;    // bits 24-31; 0: no specular term
};

// --- object geometry ---------------------------------------------------------------------------

// A polygon's attribute from the board's attribute stream: four halfwords, first to fourth.
// First halfword: bits 0-2 v size code, 3-5 u size code, 6 v unclamped, 7 u unclamped, 13 draw
// list 2, 14 textured, 14-15 the polygon's flag bits 11-12. Fourth: bits 6-15 colour index.
struct PolygonAttribute {
  std::array<uint16_t, 4> halfwords{};
  bool operator==(const PolygonAttribute&) const = default;
};

// One decoded polygon. Polygon flags: bit 10 draw list 2, 11 textured, 12 half-transparent, 13
// triangle (corner d unused), 14-15 depth mode. Shading word: bit 0 double-sided, 1-5 lighting
// entry, 6-15 colour index.
struct GeometryPolygon {
  uint16_t shadingWord = 0;
  uint16_t polygonFlags = 0;
  uint16_t cornerA = 0, cornerB = 0, cornerC = 0, cornerD = 0;  // into the positions
  uint16_t normalIndex = 0;    // into the normals; 0 when normals are left out
  uint16_t texCoordIndex = 0;  // first of the polygon's four pairs; 0 when untextured
  PolygonAttribute attribute;
};
inline constexpr uint16_t kPolygonTriangle = 0x2000;

struct TexCoord {
  float u = 0.0f, v = 0.0f;
  bool operator==(const TexCoord&) const = default;
};

// A window onto part of one geometry buffer: elements [0, count) are in use, and an append past
// the capacity stores nothing (its index is still the count at that moment).
template <class T>
struct GeometryArray {
  uint32_t count = 0;
  uint32_t capacity = 0;
  T* start = nullptr;

  // The new element's index; `stored` says whether it fit.
  uint32_t Append(const T& value, bool* stored = nullptr) {
    const uint32_t index = count;
    const bool fits = count < capacity;
    if (fits) start[count++] = value;
    if (stored) *stored = fits;
    return index;
  }
  const T& operator[](uint32_t i) const { return start[i]; }
};

struct PreparedGeometry {
  uint32_t sourceIndex = 0;        // preload-list position; 0xFFFFFFFF when built by a list
  uint32_t objectWordAddress = 0;  // 0xFFFFFFFF for an inline strip group
  GeometryArray<GeometryPolygon> polygons;
  GeometryArray<Vec3> positions;
  GeometryArray<Vec3> normals;
  GeometryArray<TexCoord> texCoords;
};

// An object's key: its word address, then the halfword addresses of its attribute and
// texture-coordinate streams, compared in that order, unsigned.
struct PreparedKey {
  uint32_t objectWordAddress = 0;
  uint32_t attributeAddress = 0;
  uint32_t texCoordAddress = 0;
  auto operator<=>(const PreparedKey&) const = default;
};

struct PreparedEntry {
  PreparedKey key;
  PreparedGeometry geometry;
};

// The four geometry buffers (heap kind 6): element counts of the boot job's large set and of
// the small set a job without objects leaves.
enum GeometryBuffer : uint32_t { kPolygonBuffer, kPositionBuffer, kNormalBuffer, kTexCoordBuffer, kGeometryBufferCount };
inline constexpr std::array<uint32_t, kGeometryBufferCount> kLargeGeometryCapacity = {0x54258, 0x65400, 0x54A00, 0x151000};
inline constexpr std::array<uint32_t, kGeometryBufferCount> kSmallGeometryCapacity = {0x800, 0x1400, 0xA00, 0x1000};
inline constexpr std::array<uint32_t, kGeometryBufferCount> kGeometryElementBytes = {24, 12, 12, 8};
static_assert(sizeof(GeometryPolygon) == 24 && sizeof(Vec3) == 12 && sizeof(TexCoord) == 8);

// 32-bit words read in order from one place: big-endian board bytes (region 4) or host words (a
// table, or strip records collected from a list). Reads stop at the end of what holds them.
class WordSource {
 public:
  WordSource() = default;
  static WordSource BigEndian(rex::ByteView bytes) { return WordSource(bytes.data(), nullptr, bytes.size() / 4); }
  static WordSource Host(const uint32_t* words, size_t count) { return WordSource(nullptr, words, count); }
  size_t size() const { return size_; }
  bool Has(size_t i, size_t n) const { return i <= size_ && n <= size_ - i; }
  uint32_t operator[](size_t i) const { return bytes_ ? rex::LoadBe32(bytes_ + 4 * i) : words_[i]; }
  WordSource From(size_t i) const {
    if (i >= size_) return {};
    return bytes_ ? WordSource(bytes_ + 4 * i, nullptr, size_ - i) : WordSource(nullptr, words_ + i, size_ - i);
  }

 private:
  WordSource(const uint8_t* bytes, const uint32_t* words, size_t size) : bytes_(bytes), words_(words), size_(size) {}
  const uint8_t* bytes_ = nullptr;
  const uint32_t* words_ = nullptr;
  size_t size_ = 0;
};

// 16-bit values, likewise: big-endian board bytes (region 5) or the halfword table.
class HalfwordSource {
 public:
  HalfwordSource() = default;
  static HalfwordSource BigEndian(rex::ByteView bytes) { return HalfwordSource(bytes.data(), nullptr, bytes.size() / 2); }
  static HalfwordSource Host(const uint16_t* values, size_t count) { return HalfwordSource(nullptr, values, count); }
  size_t size() const { return size_; }
  bool Has(size_t i, size_t n) const { return i <= size_ && n <= size_ - i; }
  uint16_t operator[](size_t i) const { return bytes_ ? rex::LoadBe16(bytes_ + 2 * i) : values_[i]; }

 private:
  HalfwordSource(const uint8_t* bytes, const uint16_t* values, size_t size) : bytes_(bytes), values_(values), size_(size) {}
  const uint8_t* bytes_ = nullptr;
  const uint16_t* values_ = nullptr;
  size_t size_ = 0;
};

// --- texture pages and their cache ------------------------------------------------------------------

// A texture decoded from the board's texture memory and the page stamp it was decoded at.
struct TexturePageEntry {
  render::TextureRecord* texture = nullptr;
  uint32_t stamp = 0;
};
struct TexturePageRecord {
  PolygonAttribute key;  // all 64 bits, ordered halfword by halfword
  TexturePageEntry entry;
};
// One texture for every attribute asked for; records appended since the last re-sort (at most
// kTexturePageUnsortedLimit of them, or an eighth of the sorted ones when that is more, before a
// lookup merges them in) wait unsorted behind the sorted ones.
struct TexturePageCache {
  uint32_t texturesCreated = 0;  // the next key is 0x27000000 | (texturesCreated + 16)
  std::vector<TexturePageRecord> table;
  uint32_t appendedCount = 0;
  TexturePageEntry missSlot;  // a miss's result, until the next miss
};
inline constexpr uint32_t kPageTextureKeyBase = 0x27000000;
inline constexpr uint32_t kPageTextureFormat = 452;  // bytes [shade, alpha]
inline constexpr uint32_t kTexturePageCacheReserve = 2048;
inline constexpr uint32_t kTexturePageUnsortedLimit = 32;  // appended records a lookup scans, at least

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
  TexturePageCache textureCache;
  std::array<uint8_t, kDecodedTexelCount * 2> decodedTexels{};  // texels of [shade, alpha]
  std::vector<Vec3> transformedPositions;
  std::vector<Vec3> transformedNormals;
  std::vector<ConvertedVertex> convertedVertices;  // kConvertedVertexCapacity records
  uint32_t convertedVertexCount = 0;               // in use in the current list
  std::vector<PreparedEntry> preparedEntries;      // ascending keys; the boot job's
  PreparedGeometry scratch;                        // one object or strip group at a time
  std::vector<uint32_t> groupRecords;              // a strip group's records, ten words each
  std::array<uint32_t, kGeometryBufferCount> geometryBuffers{};  // title addresses; 0 = none
};

// --- geometry ------------------------------------------------------------------------------------

// Frees the four geometry buffers and makes new ones of the large or small capacities; the
// scratch geometry's arrays then cover them whole, empty. A buffer that cannot be had counts
// as capacity 0.
void AllocateDisplayListAuxBuffers(DisplayListWorkBuffer& work, bool large);
// The first entry in [first, last) whose key is not less than `key`.
const PreparedEntry* LowerBoundPreparedEntries(const PreparedEntry* first, const PreparedEntry* last, const PreparedKey& key);
// The first entry with the key, or the table's end.
const PreparedEntry* FindPreparedEntry(const std::vector<PreparedEntry>& table, const PreparedKey& key);

// Turns a polygon's three or four texture-coordinate values (eighths of a texel, u then v) into
// float pairs, pulling an axis's outermost values onto texel centres near the texture's edges
// unless the attribute marks it unclamped. Returns the attribute with the bits used only here
// cleared; out[n..3] stay as they were.
PolygonAttribute ComputeTextureCoordinates(TexCoord* out, const uint16_t* pairs, PolygonAttribute attribute, uint32_t n);

// Decodes one strip with its streams into the four arrays. The start pair is words 0-5 of
// `start`; records are ten words each from `records`. The build ends at a record of vertex
// mode 0, at a record or stream value that lies outside its source, and when an array is full.
void BuildGeometry(PreparedGeometry& geometry, const WordSource& start, const WordSource& records,
                   const HalfwordSource& attributes, const HalfwordSource& texCoords, bool without_normals);
// Where an object word address or a halfword address leads: region 4 or the word table, region 5
// or the halfword table (empty: no data).
WordSource ResolveObjectWordAddress(const DisplayListWorkBuffer& work, uint32_t word_address);
HalfwordSource ResolveHalfwordAddress(const DisplayListWorkBuffer& work, uint32_t halfword_address);
// The geometry of the object with the key, into `geometry` (empty when the key leads nowhere).
void LoadObjectGeometry(const DisplayListWorkBuffer& work, PreparedGeometry& geometry, const PreparedKey& key,
                        uint32_t source_index);
// The geometry of an inline strip group: `records` are the collected records, ten words each,
// the first holding the start pair in its two positions.
void LoadGroupGeometry(const DisplayListWorkBuffer& work, PreparedGeometry& geometry, const WordSource& records,
                       uint32_t attribute_address, uint32_t texcoord_address);

// --- texture pages ---------------------------------------------------------------------------------

// Texture memory (two banks of 1024 rows of 1024 bytes, two 4-bit texels a byte, low nibble
// first) as the attribute names it: its page word (third halfword: bits 0-5 row band, 6-10
// column band, 12 bank; virtual rows 1024 and up are physical rows 0 and up at physical columns
// 1024 and up), its size codes, wraps and transparency (first halfword) and its palette record
// (second halfword's low byte). Decodes every mip level into the decoded-texel buffer as
// [shade, alpha] bytes and creates a texture under `key` (no `texture`) or uploads into
// `texture`. 0 with `entry` holding the texture and the page's stamp; -1 (entry untouched) when
// there is no texture memory, the levels would not fit, or the texture layer refuses.
int32_t DecodeTexturePage(DisplayListWorkBuffer& work, TexturePageEntry& entry, const PolygonAttribute& attribute,
                          uint32_t key, render::TextureRecord* texture);
// The cached texture of the attribute, decoded now on a miss or when its page was written since;
// none when a miss cannot be decoded.
const TexturePageEntry* LookupPageTexture(DisplayListWorkBuffer& work, const PolygonAttribute& attribute);
TexturePageRecord* FindTexturePageRecord(TexturePageCache& cache, const PolygonAttribute& key);
void SortTexturePageTable(TexturePageCache& cache);
// Releases every cached texture and empties the cache.
void ClearTextureCache(TexturePageCache& cache);

// --- polygon lighting ------------------------------------------------------------------------------

// The grey level (0-255) of a lit polygon: the entry's ambient level, plus |N . L| times its
// diffuse weight when N . L and the facing value have the same sign, plus (specular on and an
// exponent code above 0) the weighted power of the reflection's z, offset and limited.
uint8_t ComputeLightIntensity(const LightingEntry& entry, const Vec3& normal, const Vec3& light, uint8_t specular,
                              float facing);
// The two builds of it (title/base/fused_path.h); the conversion's builds call their own.
namespace fused_library {
uint8_t ComputeLightIntensity(const LightingEntry& entry, const Vec3& normal, const Vec3& light, uint8_t specular,
                              float facing);
}
namespace fused_fma3 {
uint8_t ComputeLightIntensity(const LightingEntry& entry, const Vec3& normal, const Vec3& light, uint8_t specular,
                              float facing);
}

// --- polygon conversion --------------------------------------------------------------------------

struct InterpreterContext;

// Converts the first min(polygon count, limit) polygons of the geometry into four vertices and
// one draw record each, submitted to the context's board display. `source` is 0 for a prepared
// object (carried through the object matrix and lit) and 1 for a strip group (white, as stored).
void ConvertPolygonBatch(DisplayListWorkBuffer& work, const PreparedGeometry& geometry, const InterpreterContext& context,
                         uint32_t polygon_mode, uint32_t limit, uint32_t source);
// Vertex k takes corner k and (with a texture) pair k, the colour, the depth and the colour
// index of the record's shading word.
void WritePolygonVertices(ConvertedVertex* out, const PolygonDrawRecord& record, const Vec3* const corners[4],
                          const TexCoord* pairs, uint32_t colour, float depth);

// --- vertex welding ------------------------------------------------------------------------------

// A position's key: the coordinates' bit patterns, with -0.0 taken as +0.0, so that two
// positions are one key exactly when every coordinate compares equal (a NaN coordinate is its
// own bit pattern).
struct PositionKey {
  std::array<uint32_t, 3> bits{};
  bool operator==(const PositionKey&) const = default;
};
PositionKey KeyOfPosition(const Vec3& p);
struct PositionKeyHash {
  size_t operator()(const PositionKey& k) const;
};

// The welding state of one prepared entry (n = its position count).
struct VertexWelder {
  explicit VertexWelder(uint32_t n);
  std::vector<uint32_t> useCounts;        // 0 each
  std::vector<uint32_t> remap;            // 0xFFFFFFFF each
  std::vector<uint32_t> firstOccurrence;  // 0xFFFFFFFF each
  std::unordered_map<PositionKey, uint32_t, PositionKeyHash> positionMap;
  std::vector<Vec3> positions;
  uint32_t uniqueVertexCount = 0;
};
// Copies the positions and counts the corners that use each vertex (corner d of a triangle
// does not count; an index of n or more is not counted).
void CollectVertexUses(VertexWelder& welder, const GeometryArray<GeometryPolygon>& polygons, const GeometryArray<Vec3>& positions);
// Numbers the distinct positions of the used vertices in the order they first occur.
void WeldVertexPositions(VertexWelder& welder);
// Drops the unused and repeated positions and rewrites the corners to the survivors.
void CompactWeldedVertices(VertexWelder& welder, GeometryArray<GeometryPolygon>& polygons, GeometryArray<Vec3>& positions);
void EraseGeometryRange(GeometryArray<Vec3>& array, uint32_t first, uint32_t last);
// All of it, for one geometry.
void WeldGeometry(PreparedGeometry& geometry);

// --- the boot table job ---------------------------------------------------------------------------

enum DisplayListJobState : int32_t { kJobIdle = 0, kJobStarting = 7, kJobRunning = 8, kJobFinished = 9 };
struct DisplayListJob {
  int32_t state = kJobIdle;
};
DisplayListJob& DisplayListJobRecord();
// One step: 1 while the job is busy (this step included), 0 once it has finished.
uint32_t StartDisplayListJob(DisplayListJob& job);
// The job body: the preload list into the sorted, welded prepared-entry table.
void DisplayListJobMain();
// Starts the job's thread running `body` (a thread that cannot be made throws, as std::thread
// does). Alone in job_thread.cpp, so that a test program can link its own
// (testing/display/job_thread_control.h) to hold the job or refuse the thread.
std::thread* LaunchDisplayListJobThread(void (*body)(DisplayListJob*), DisplayListJob* job);
// Waits for a started job thread to end (nothing when none runs).
void JoinDisplayListJob();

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

// Interprets one list from word `start` of `list` (at most kListRegionWords words), stopping
// after `max_words` interpreted words (the frame entry gives kMaxListWords). The caller hands
// one use of `display` over; its block is released and cleared before the call returns.
void ParseDisplayList(DisplayListWorkBuffer& work, BoardDisplayRef& display, rex::ByteView list, uint32_t start,
                      uint64_t max_words = kMaxListWords);

// Rewrites every shading texel from the colour-block copy and uploads them to the ramp texture.
void RebuildShadingRampTexture(DisplayListWorkBuffer& work);

// Non-zero while the boot table job runs: the job thread stores it with release, and the
// frame entry reads it with acquire and runs no frame while it is set.
std::atomic<uint8_t>& DisplayListJobRunning();

// Waits for the job thread and destroys the work buffer (the ramp texture is left to the texture
// manager), so that the next InitDisplayListSystem makes a fresh one.
void DestroyDisplayListSystem();

}  // namespace title::display
