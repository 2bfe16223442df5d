// The board display: the one object through which the emulated board's 3D picture reaches the
// render layer. What only the display layer uses; the rest of the title calls the interface of
// title/display/display.h.
//
// The object's guest image: a block of kBoardDisplayImageSize bytes from heap kind 6 stands for
// the object in guest memory, so that the host shell's viewport override can rewrite the
// viewport fields in place. Big-endian, read and written only through the byte-order views:
//
//   offset  type  field
//   244     f32   sourceWidth      board pixels
//   248     f32   sourceHeight
//   260     f32   scaleX           display pixels per board pixel
//   264     f32   scaleY
//   268     f32   aspectFactor
//   272     f32   targetWidth      the display mode when the object was built
//   276     f32   targetHeight
//   280     f32   offsetX          free space before the picture
//   284     f32   offsetY
//   288     f32   outputWidth      the size the picture takes
//   292     f32   outputHeight
//   296     u8    fitFlag          the display mode record's flag byte
//   340     u32   scalingMode      0-3 (above 3 computes as 0)
//
// Every other field of the object is a native member.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <stdexcept>
#include <type_traits>

#include "rex/base/byte_order.h"
#include "title/base/matrix.h"
#include "title/memory/memory.h"
#include "title/display/display.h"
#include "title/display/display_constants.h"
#include "title/display/display_values.h"

namespace title::display {

// --- lists that keep their storage ----------------------------------------------------------------

// A growable array of plain elements in storage from the title's allocator. Emptying keeps the
// storage, so a frame after the first few appends without allocating.
template <class T>
class TitleList {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  TitleList() = default;
  ~TitleList() { Release(); }
  TitleList(const TitleList&) = delete;
  TitleList& operator=(const TitleList&) = delete;

  uint32_t size() const { return size_; }
  uint32_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](uint32_t i) { return data_[i]; }
  const T& operator[](uint32_t i) const { return data_[i]; }
  T& back() { return data_[size_ - 1]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }

  // Appends a copy (which may be an element of this list). Out of memory raises the
  // allocator's exception; a count whose bytes do not fit in 32 bits raises std::length_error.
  void Append(const T& value) {
    if (size_ == capacity_) {
      const T copy = value;
      Grow(size_ + 1);
      data_[size_++] = copy;
      return;
    }
    data_[size_++] = value;
  }
  void RemoveLast() {
    if (size_ != 0) --size_;
  }
  void Clear() { size_ = 0; }
  // Frees the storage (none: nothing) and leaves the list without storage.
  void Release() {
    if (storage_ != 0) memory::OperatorDelete(storage_);
    storage_ = 0;
    data_ = nullptr;
    size_ = capacity_ = 0;
  }

 private:
  static constexpr uint32_t kMaxCount = static_cast<uint32_t>(0xFFFFFFFFu / sizeof(T));

  void Grow(uint32_t needed) {
    if (needed > kMaxCount || size_ >= kMaxCount) throw std::length_error("display list too long");
    uint64_t grown = uint64_t{capacity_} + capacity_ / 2;
    if (grown < needed) grown = needed;
    if (grown > kMaxCount) grown = kMaxCount;
    const uint32_t block = memory::OperatorNew(static_cast<uint32_t>(grown * sizeof(T)));
    T* fresh = reinterpret_cast<T*>(memory::HostPointer(block));
    if (size_ != 0) std::memcpy(fresh, data_, size_t{size_} * sizeof(T));
    if (storage_ != 0) memory::OperatorDelete(storage_);
    storage_ = block;
    data_ = fresh;
    capacity_ = static_cast<uint32_t>(grown);
  }

  uint32_t storage_ = 0;  // title address of the storage block
  T* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;
};

// --- the per-frame batch containers --------------------------------------------------------------

inline constexpr uint32_t kDrawListCount = 5;
inline constexpr uint32_t kMaxBatchRecords = 8;
// Draw items name their polygon entry by a 16-bit index: a frame holds at most this many
// polygons, and those beyond are dropped (logged once per frame).
inline constexpr uint32_t kMaxPolygonEntries = 65535;

// A 4 x 4 projection, element 4 x row + column, for points as column vectors.
using StateRecord = std::array<float, 16>;
using AuxMatrixRecord = std::array<float, 16>;
using AuxTriple = std::array<float, 3>;

// The draw-list counts when the batch was opened and when it was closed (equal until then),
// and the parameter block of its opening, whose rectangle is the batch's viewport.
struct BatchRecord {
  std::array<uint32_t, kDrawListCount> startCounts;
  std::array<uint32_t, kDrawListCount> endCounts;
  FrameParameterBlock parameters;
};

struct PolygonEntry {
  uint32_t stateIndex;
  uint32_t auxMatrixIndex;  // all-ones: none (never read by the drawing)
  uint32_t auxTripleIndex;  // all-ones: none
  uint32_t attributeWord;   // low 16 bits: the polygon flags, which choose the draw list
  uint32_t vertexWord;      // bits 24-25 the centre selector, bits 0-15 the first vertex
  render::TextureRecord* texture;  // none: untextured
};

struct DrawItem {
  float key;
  uint16_t entry;  // index of the PolygonEntry
};

struct DisplayBatchBlock {
  TitleList<StateRecord> stateRecords;
  TitleList<AuxMatrixRecord> auxMatrices;
  TitleList<AuxTriple> auxTriples;
  TitleList<BatchRecord> batches;
  TitleList<PolygonEntry> polygonEntries;
  std::array<TitleList<DrawItem>, kDrawListCount> drawLists;
  const ConvertedVertex* vertexData = nullptr;
  uint32_t vertexCount = 0;
  uint8_t stateDirty = 0;
  uint8_t perspective = 1;
  uint8_t overflowLogged = 0;  // the frame's dropped polygons are logged once
};

void InitBatchContainers(DisplayBatchBlock& block);
// Empties every list (storage kept); no vertex data, not dirty, perspective 1.
void ClearDisplayBatchContainers(DisplayBatchBlock& block);
// Frees the lists' storage, draw lists 4 to 0 first and the state records last.
void DestroyBatchContainers(DisplayBatchBlock& block);
// The draw list of a polygon's attribute word: bit 12 list 4; otherwise 1 for bits 15-14 = 01
// plus 2 for bit 10.
uint32_t ChooseDrawList(uint32_t attribute_word);
// Closes the last batch and opens one with the block; nothing when the frame has 8 batches.
void OpenBatchRecord(DisplayBatchBlock& block, const FrameParameterBlock& parameters);
// The last batch's end counts become the draw lists' counts; a batch left empty is removed.
void CloseBatchRecord(DisplayBatchBlock& block);
// Stable sort by descending key. The only comparison is "greater than", so items of which
// neither key is greater (equal keys, NaN) keep their order. Takes a buffer of up to half the
// range from the title's allocator while it sorts, and sorts without one when none is had.
void SortDrawListRange(DrawItem* first, DrawItem* last);
// The same sort with a buffer of the caller's (of `buffer_count` items, none allowed).
void SortDrawListRangeWithBuffer(DrawItem* first, DrawItem* last, DrawItem* buffer, uint32_t buffer_count);

// --- display options ---------------------------------------------------------------------------

// kDisplayOptionWords: display_values.h.
inline constexpr uint32_t kFillTargetWord = 10;

// Eighteen words of display options, of which only word 10, fillTarget, is read.
struct DisplayOptionRecord {
  std::array<uint32_t, kDisplayOptionWords> words;
  int32_t FillTarget() const { return static_cast<int32_t>(words[kFillTargetWord]); }
};

// The live copy (read by the viewport, the state records and the batch viewports) and the
// saved copy (which the board's frame writes and the passes copy over the live one).
DisplayOptionRecord& LiveDisplayOptions();
DisplayOptionRecord& SavedDisplayOptions();
// The saved copy takes the live copy: SaveDisplayOptions (title/display/display.h).
// The live copy takes the saved copy (at the end of every drawn board frame).
void RestoreDisplayOptions();

// --- the vertex buffer ring -------------------------------------------------------------------

struct VertexBufferRing {
  std::array<uint32_t, 3> ids{};
  uint32_t count = 0;
  uint32_t current = 0;
  uint32_t formatWord = 0;
  uint32_t stride = 0;
  uint32_t mappedVertexCount = 0;
  uint32_t capacity = 0;
};

// Fills the ring and, for a count of 1 to 3, gives it that many vertex buffers of stride x
// capacity bytes. The render layer cannot delete buffer objects, so the buffers are made once
// per render layer and each later ring takes them over.
void CreateVertexBufferRing(VertexBufferRing& ring, uint32_t capacity, uint32_t format_word, uint32_t stride,
                            uint32_t count);

// --- light and view state -----------------------------------------------------------------------

struct LightRecord {
  uint32_t enabled;
  std::array<float, 4> colour0;
  std::array<float, 4> colour1;
  std::array<float, 4> colour2;
  std::array<float, 3> position;
  std::array<float, 3> direction;
  std::array<float, 5> parameters;
  std::array<float, 8> reserved;
};

struct LightViewState {
  std::array<LightRecord, 8> lights;
  std::array<float, 4> globalColour;
  std::array<std::array<float, 3>, 16> lightVectors;
};

LightViewState& GlobalLightViewState();
void ConstructLightViewState(LightViewState& state);
LightRecord* LightRecordInit(LightRecord* light);
// Switches the light on at v, with the unit direction towards the origin (straight down the
// default axis for a vector within the tolerance of zero).
void SetLightDirection(LightRecord& light, const float* v);
// Switches the render layer's eight lights off, then its lighting.
void DisableSceneLights();

// --- the object ---------------------------------------------------------------------------------

// The native board display. Its guest image (see the top of this file) holds the viewport.
class BoardDisplayObject final : public BoardDisplay {
 public:
  // ConstructBoardDisplay: allocates the guest image (heap kind 6; out of memory throws
  // std::bad_alloc) and the ring.
  BoardDisplayObject();
  // DestroyBoardDisplay: the render viewport back to the whole display, the lists' storage and
  // the guest image freed. The ring's buffers stay for the next object.
  ~BoardDisplayObject() override;
  BoardDisplayObject(const BoardDisplayObject&) = delete;
  BoardDisplayObject& operator=(const BoardDisplayObject&) = delete;

  void SetBoardViewport(float source_width, float source_height) override;
  void StoreParameterBlock(const FrameParameterBlock& block) override;
  void SetProjectionScale(float x, float y) override;
  void SetProjectionMode(uint8_t perspective) override;
  void SetDepthRange(float near_depth, float far_depth) override;
  void AppendAuxMatrix(const float* matrix16) override;
  void AppendAuxTriple(const float* triple) override;
  void SubmitPolygonData(const PolygonDrawRecord& record, float sort_key) override;
  void FinishFrameBatches(const ConvertedVertex* vertices, uint32_t vertex_count) override;
  void BindBoardTexture(uint32_t texture_unit, render::TextureRecord* texture, uint32_t filter) override;
  void SetTextureEnvironmentValue(float value) override;
  void SetScalingMode(uint32_t mode) override;
  void SetPictureLevel(float level) override;
  void ApplyPictureLevel() override;

  // The viewport computation itself, as it stands at kSetBoardViewportAddress (slot 1 reaches it
  // through the function table, so the host shell's override runs around it).
  void ComputeBoardViewport(float source_width, float source_height);
  // The projection of the state record for a polygon whose centre selector is given.
  StateRecord BuildStateRecord(uint32_t selector) const;

  // The guest image and its fields.
  uint32_t ImageAddress() const { return image_; }
  rex::MutableByteView Image() const;
  float ViewportField(uint32_t offset) const { return Image().BeF32(offset); }
  void SetViewportField(uint32_t offset, float value) const { Image().SetBeF32(offset, value); }
  uint8_t FitFlag() const { return Image().U8(kViewportFitFlag); }
  uint32_t ScalingMode() const { return Image().Be32(kViewportScalingMode); }

  DisplayBatchBlock batches;
  uint32_t currentStateIndex = 0xFFFFFFFFu;
  std::array<uint32_t, 2> reservedIndices{0xFFFFFFFFu, 0xFFFFFFFFu};
  FrameParameterBlock parameterBlock{};
  float projectionScaleX = 0.0f;
  float projectionScaleY = 0.0f;
  float nearDepth = CurrentDisplayTitleValues().nearDepth;
  float farDepth = CurrentDisplayTitleValues().farDepth;
  float textureEnvValue = 0.0f;
  float pictureLevel = 1.0f;
  VertexBufferRing vertexRing;

 private:
  uint32_t image_ = 0;
  bool sourceSizeLogged_ = false;
};

// The published object as the native board display (null when none is published or the
// published one is another kind, such as a test double).
BoardDisplayObject* PublishedBoardDisplayObject();
// The board display whose guest image lies at the address (null: none).
BoardDisplayObject* FindBoardDisplayByImage(uint32_t image_address);

// --- polygon batch drawing ---------------------------------------------------------------------

// Draws the frame's batches (in the board-picture pass) and moves the ring on.
void DrawPolygonBatches(BoardDisplayObject& display);
// Maps the ring's current buffer for count vertices (clamped to the capacity); the host address
// of its data, or null (nothing to map, or refused).
void* MapBatchVertexBuffer(VertexBufferRing& ring, uint32_t count);
// The batch's viewport {x, y, width, height} from its rectangle's corners; returns out.
float* ComputeBatchViewport(float* out, const BoardDisplayObject& display, const float* top_left,
                            const float* bottom_right);
// Blending, depth write, shader words and constants of draw list `list` for batch k of n.
void ApplyDrawListState(BoardDisplayObject& display, int32_t list, int32_t k, int32_t n);
// count quads of the entry's state and texture from vertex `first` of the ring buffer.
void DrawBatchGeometry(BoardDisplayObject& display, const PolygonEntry& entry, int32_t first, int32_t count);
void LoadStateMatrix(BoardDisplayObject& display, uint32_t index);
void BindBatchTexture(BoardDisplayObject& display, render::TextureRecord* texture);

// Maps a board-screen point (x, y) into display pixels through the viewport, rounded to whole
// pixels; returns out.
float* MapBoardPoint(float* out, const BoardDisplayObject& display, const float* point);
// The render viewport from a rectangle {x, y, width, height} in display pixels (truncated;
// NaN gives 0, out-of-range values clamp), or the whole display mode for none.
void SetScreenViewport(const float* rectangle);

// --- the tile layer buffer ----------------------------------------------------------------------
//
// One block that the board allocates: the texel regions of the five tile textures in order,
// then the five texture record pointers (32-bit words).
//
//   texture          texels        format  bytes
//   0 patterns       1024 x 1024   447     1,048,576   one 4-bit value 0-15 a byte
//   1 tile maps      128 x 128     452     32,768      four 64 x 64 maps of 16-bit entries
//   2 colours        2048 x 2      470     16,384      blue, green, red, alpha bytes
//   3 line tables    384 x 4       452     3,072       one row a register set
//   4 layer masks    128 x 384     447     49,152      two 64 x 384 masks of 0 or 255

inline constexpr uint32_t kPatternTexelsOffset = 0;
inline constexpr uint32_t kTileMapTexelsOffset = 1048576;
inline constexpr uint32_t kColourTexelsOffset = kTileMapTexelsOffset + 32768;
inline constexpr uint32_t kLineTableTexelsOffset = kColourTexelsOffset + 16384;
inline constexpr uint32_t kLayerMaskTexelsOffset = kLineTableTexelsOffset + 3072;
inline constexpr uint32_t kTileTextureRecordsOffset = kLayerMaskTexelsOffset + 49152;
inline constexpr uint32_t kTileLayerBufferSize = kTileTextureRecordsOffset + 20;
static_assert(kTileLayerBufferSize == 1149972);
inline constexpr uint32_t kTileTextureCount = 5;

// The buffer InitTileRenderer took (null before, and after a refused one), the five tile
// textures made over its regions (null: none), and the colour the layer passes clear to.
uint8_t* CurrentTileLayerBuffer();
render::TextureRecord* TileTexture(uint32_t index);
const float* TileLayerClearColour();

// Pattern data (16,384 tiles of 32 bytes: 8 rows of 4 bytes, each byte two pixels, the left one
// in its low four bits) into the 1024 x 1024 pattern texels, tile t at column 8 (t mod 128) and
// row 8 (t div 128). Nothing for pattern data shorter than 512 KB.
void ConvertPatternTiles(uint8_t* pattern_texels, rex::ByteView pattern_data);
// The 4,096 16-bit colours (low byte first; five bits each of blue 10-14, green 5-9, red 0-4,
// bit 15 unused) into texels of the bytes blue, green, red and an opaque alpha, each channel
// v x 255 / 31. Format 470 fetches red from a texel's third byte and blue from its first, as
// for the shading ramp. Nothing for a table shorter than 8 KB.
void ConvertColourTable(rex::ByteView colours, uint8_t* destination);
// A mask of 384 rows of 8 bytes into 384 rows of 64 texels (row stride 128): 255 where the bit
// is set, the most significant bit the leftmost texel. Nothing for a mask shorter than 3 KB.
void ConvertLayerMask(rex::ByteView mask, uint8_t* destination);

// --- the page grids -----------------------------------------------------------------------------

inline constexpr uint32_t kPageGridQuads = 64 * 64;

// One grid: each quad's four corners (x, y, 0) and their attribute words, row by row.
struct PageGrid {
  std::array<float, kPageGridQuads * 4 * 3> positions;
  // Per corner: the tile column in bits 0-7, the tile row (mod 256) in bits 8-15, the corner
  // (0-3) in bits 16-23, in host order, so the bytes read as a vertex colour are column, row,
  // corner, 0.
  std::array<uint32_t, kPageGridQuads * 4> attributes;
};

// Grid i (0-3), built from its descriptor and the grid step; nothing for another index.
void BuildPageGrid(uint32_t index);
// The grids as built (null for an index above 3).
const PageGrid* GetPageGrid(uint32_t index);

// --- the tile layer targets ---------------------------------------------------------------------

// A render target the tile renderer draws into and the board frame shows. Every field is zero
// or null until set-up; the texture record stays null for a target whose surface was not made.
struct LayerTargetRecord {
  render::RenderTargetRecord target;
  render::TextureRecord* texture = nullptr;  // the colour surface
  int32_t baseWidth = 0, baseHeight = 0;
  int32_t width = 0, height = 0;
  int32_t surfaceWidth = 0, surfaceHeight = 0;
  int32_t allocatedWidth = 0, allocatedHeight = 0;
  int32_t viewportX = 0, viewportY = 0;
  int32_t viewportWidth = 0, viewportHeight = 0;
};

LayerTargetRecord& PageTarget();
LayerTargetRecord& BackLayerTarget();
LayerTargetRecord& FrontLayerTarget();
// Sizes the record, makes its colour surface (format 470, no depth) and its storage, and
// clamps the texture to a transparent border. A surface that cannot be made leaves the texture
// record null; returns 0 then (logged), else 1.
int32_t InitRenderTargetRecord(LayerTargetRecord& record, int32_t width, int32_t height);
void ComputeTargetSurfaceSize(LayerTargetRecord& record);
// A layer target as one quad from corner0 to corner1 (display pixels, through the camera's
// screen projection), showing extent (u, v) texels of it; nothing without its texture. The back
// target is filtered linearly, the front one takes the nearest texel.
void DrawLayerTargetBack(const float* extent, const float* corner0, const float* corner1);
void DrawLayerTargetFront(const float* extent, const float* corner0, const float* corner1);
void BindLayerTargetTexture(render::TextureRecord* texture, uint32_t filter);
void DrawLayerTargetQuad(const float* extent, const float* corner0, const float* corner1);

// --- the board frame ----------------------------------------------------------------------------

// The back layer, then the frame's polygon batches; the front layer. Each with face culling
// off around it and the caller's culling restored after, and the live display options restored
// from the saved copy at the end; nothing while the emulation task is suspended, the board is
// not ready or no board display of ours is published.
void DrawBackLayer(BoardDisplayObject& display);
void DrawFrontLayer(BoardDisplayObject& display);

// --- the camera ---------------------------------------------------------------------------------

struct ViewParameters {
  std::array<float, 3> eye;
  std::array<float, 3> target;
  float roll;           // about the viewing axis, radians
  uint8_t rightHanded;  // non-zero: right-handed
};

struct ProjectionParameters {
  float width;        // picture size in pixels
  float height;
  float fieldOfView;  // vertical, radians
  float nearDistance;
  float farDistance;
  uint8_t rightHanded;
};

struct CameraParameters {
  ViewParameters view;
  std::array<ProjectionParameters, 3> projections;
};

struct ViewPose {
  base::Vector3 eye;
  base::Vector3 angles;  // pitch about X, yaw about Y, roll about Z
  uint8_t rightHanded;
};

struct CameraViewRecord {
  base::Matrix4 view;  // world to camera: Rz(-roll) Rx(-pitch) Ry(-yaw) T(-eye)
  base::Matrix4 inverseView;
  ViewPose pose;
  uint8_t rightHanded;
};

struct CameraProjectionRecord {
  base::Matrix4 matrix;
  double aspect;        // width / height
  float tangent;        // tan(field of view x half factor)
  float focalDistance;  // half height / tangent (the tangent floored)
  // Inward normals of the left, right, bottom and top planes of the frustum along -z.
  std::array<base::Vector3, 4> normals;
  ProjectionParameters parameters;
  uint8_t rightHanded;
};

struct CameraState {
  CameraViewRecord view;
  CameraProjectionRecord projection;        // from projection block 0
  CameraProjectionRecord screen;            // block 1: display pixels onto the screen
  CameraProjectionRecord aspectScreen;      // block 2: the same with the block's aspect
  uint8_t changeFlag;
  uint8_t lastChangeFlag;
  CameraParameters parameters;
  uint32_t spareWord;
  uint8_t spareByte;
  CameraParameters spare1;
  CameraParameters spare2;
};

// The camera (null before CreateCamera and after DestroyCamera).
CameraState* CurrentCamera();
void InitCameraParameters(CameraParameters& parameters);
void InitProjectionRecord(CameraProjectionRecord& record);
void SetDefaultCameraParameters(CameraState& camera);
// Rebuilds the four records from the parameters; leaves matrix stack 379 selected, holding
// the aspect screen projection.
void ComputeCameraMatrices(CameraState& camera, const CameraParameters& parameters);
ViewPose ComputeViewPose(const ViewParameters& view);
// (pitch, yaw, 0) of a direction.
base::Vector3 DirectionToAngles(const base::Vector3& d);
CameraViewRecord BuildViewRecord(const ViewPose& pose);
CameraProjectionRecord BuildProjectionRecord(const ProjectionParameters& block);
base::Matrix4 BuildPerspectiveMatrix(const ProjectionParameters& block);
CameraProjectionRecord BuildScreenProjection(const ProjectionParameters& block);
CameraProjectionRecord BuildAspectScreenProjection(const ProjectionParameters& block);

}  // namespace title::display
