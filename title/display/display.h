// Public header of display-list processing and the emulated display renderer: what the rest of
// the title calls.
#pragma once

#include "title/memory/memory.h"
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "title/board/board.h"
#include "title/render/render.h"

namespace title::core {
}

namespace title::display {

void ResetDisplayListJob();
// Non-zero while the job runs, 0 when done.
uint32_t PollDisplayListJob();
void CreateBoardDisplay();
void ReleaseBoardDisplay();
// Gives the board the tile renderer, the board's draw and the display-list processing
// (title::board::BoardDisplayServices).
void InstallBoardDisplayServices();
// Fills the display's slots of the tables below it: the board's (InstallBoardDisplayServices),
// the render area's board picture and the Live layer's display settings. The title's start calls
// it once, before the global objects are built.
void InstallDisplayUpperCalls();
void CreateCamera();
void DestroyCamera();
void ResetLightViewState();
// Row 46 of the title's initialiser table: the light and view state before main.
void ConstructLightViewState();
// Rows 47 to 50 and 69: the tile renderer's page grids with their positions cleared; its
// render-target records (0 the page target, 1 the back layer, 2 the front layer) built empty,
// and given back at exit (nothing for another index); the saved display options taken from the
// live ones.
void ClearTileRendererBlocks();
void ConstructTileTargetRecord(uint32_t index);
void ReleaseTileTargetRecord(uint32_t index);
void SaveDisplayOptions();
// The functions of the display layer that stand at title addresses (the host shell wraps
// them), in ascending address order.
std::span<const rex::ppc::FuncMapping> DisplayGuestFunctions();
void ClearBoardDisplayBatches();
// Rebuilds the camera's matrices (every frame, before the tasks draw); nothing without a camera.
// Leaves matrix stack 379 selected.
void UpdateCamera();

// --- what the board's display state calls ---
// Boot set-up of the display-list processing: its work area and shading-ramp texture.
void InitDisplayListSystem();
// The size in bytes of the tile renderer's buffer, which the board allocates.
uint32_t GetTileBufferSize();
// Sets up the tile renderer over the buffer (a title address, 16-byte aligned) of that size:
// the buffer zeroed, the page grids, the five tile textures and the three render targets.
// 0 (logged) for a buffer refused or a target whose surface could not be made, else 1.
uint32_t InitTileRenderer(uint32_t buffer, uint32_t size);
// Rebuilds the tile textures from the snapshot; the pattern textures only when the first flag
// is non-zero.
void UpdateTileTextures(uint8_t patterns_changed, uint8_t tables_changed, const title::board::DisplaySnapshot& snapshot);
// Moves the snapshot's register-set ring: writeIndex to the other set, which starts as a copy of
// the set it leaves; then readIndex moves too when two sets wait, else setCount grows by one.
void QueueTileUpload(title::board::DisplaySnapshot& snapshot);

// --- the board display's interface: what display-list processing hands the renderer ---

// One converted polygon corner, as the board display copies it into its vertex buffers (host
// order, 32 bytes).
struct ConvertedVertex {
  float x, y, z;
  // Alpha in bits 24-31, the grey level in each of bits 16-23, 8-15 and 0-7; stored in host
  // order, so its bytes in memory are grey, grey, grey, alpha.
  uint32_t colour;
  float u, v;          // written only for textured polygons
  float depth;         // the polygon's sort depth, unclamped
  float colour_index;  // row of the shading-ramp texture (0-1023)
};
static_assert(sizeof(ConvertedVertex) == 32);
static_assert(offsetof(ConvertedVertex, x) == 0);
static_assert(offsetof(ConvertedVertex, colour) == 12);
static_assert(offsetof(ConvertedVertex, u) == 16);
static_assert(offsetof(ConvertedVertex, depth) == 24);
static_assert(offsetof(ConvertedVertex, colour_index) == 28);

// One submitted polygon. The board display copies it at once, so the caller may reuse it.
// Packed as three big-endian words it is: the attribute word (shading word in bits 16-31,
// polygon flags in bits 0-15), the vertex word (polygon mode in bits 24-25, the lighting byte
// in bits 16-23, the first vertex in bits 0-15) and the texture word.
struct PolygonDrawRecord {
  uint16_t shading_word = 0;
  // Bit 10: draw list 2; bit 11: textured; bit 12: half-transparent (draw list 4); bit 13:
  // triangle; bits 14-15: depth mode.
  uint16_t polygon_flags = 0;
  uint8_t polygon_mode = 0;   // 0-3: the projection centre the polygon's state record uses
  uint8_t lighting_byte = 0;  // bits 0-7 of the list's lighting control word
  uint16_t first_vertex = 0;  // its four vertices start here in the handed-over buffer
  render::TextureRecord* texture = nullptr;  // none: untextured

  uint32_t AttributeWord() const { return static_cast<uint32_t>(shading_word) << 16 | polygon_flags; }
  uint32_t VertexWord() const {
    return static_cast<uint32_t>(polygon_mode & 3u) << 24 | static_cast<uint32_t>(lighting_byte) << 16 | first_vertex;
  }
};

// A picture rectangle (left, top, right, bottom) and four projection centres (x, y each), in
// board-screen coordinates.
using FrameParameterBlock = std::array<float, 12>;

// The board display object. Its operations stand in this order (slot 0 is the destructor, which
// the last release of the shared reference runs); the renderer's object derives from this
// class, and tests put recording doubles in its place. Every holder runs on the main thread.
class BoardDisplay : public render::SharedObject {
 public:
  ~BoardDisplay() override = default;
  // Slot 1: recomputes the viewport from the board picture's source size.
  virtual void SetBoardViewport(float source_width, float source_height) = 0;
  // Slot 2: keeps the block; the next polygon starts a new state record and batch.
  virtual void StoreParameterBlock(const FrameParameterBlock& block) = 0;
  // Slot 3: the perspective projection's scale.
  virtual void SetProjectionScale(float x, float y) = 0;
  // Slot 4: 1 before a prepared object's polygons, 0 before an inline strip group's.
  virtual void SetProjectionMode(uint8_t perspective) = 0;
  // Slots 5-7 (no caller in the title uses them).
  virtual void SetDepthRange(float near_depth, float far_depth) = 0;
  virtual void AppendAuxMatrix(const float* matrix16) = 0;
  virtual void AppendAuxTriple(const float* triple) = 0;
  // Slot 8: one polygon with its sort key.
  virtual void SubmitPolygonData(const PolygonDrawRecord& record, float sort_key) = 0;
  // Slot 9: the list's converted vertices, which stay valid until the next list; closes the
  // frame's last batch.
  virtual void FinishFrameBatches(const ConvertedVertex* vertices, uint32_t vertex_count) = 0;
  // Slot 10: binds the texture on the unit (541 + n) with the filter, or unbinds (none); unit
  // 541 is active afterwards.
  virtual void BindBoardTexture(uint32_t texture_unit, render::TextureRecord* texture, uint32_t filter) = 0;
  // Slot 11.
  virtual void SetTextureEnvironmentValue(float value) = 0;
  // Slot 12: 0-3, used by the next SetBoardViewport.
  virtual void SetScalingMode(uint32_t mode) = 0;
  // Slot 13: keeps 1 / level (1.0 for a level not above 0).
  virtual void SetPictureLevel(float level) = 0;
  // Slot 14: uploads the picture level to the pixel shaders.
  virtual void ApplyPictureLevel() = 0;
};

// --- what the board display calls ---
// Binds the shading-ramp texture on unit 542 (non-zero, while the work buffer exists) or no
// texture there; nothing while no board display is published.
void BindShadingRampTexture(uint8_t on);

// --- what the board's draw calls ---
// A counted reference to the board display object.
struct BoardDisplayRef {
  BoardDisplay* display = nullptr;
  memory::SharedRefBlock* block = nullptr;
};
// Copies the board display reference and takes a use of its block (none: both null).
void GetSharedDisplayRef(BoardDisplayRef* destination);
// Publishes source as the board display reference: the published block takes a use of the
// source's and gives up its old one (the same block: nothing). An empty source withdraws it.
// The board display's creation and release go through it; tests publish doubles with it.
void PublishSharedDisplayRef(const BoardDisplayRef& source);
// The display's viewport from the board picture's source size and its scaling mode; nothing for
// a null display.
void SetBoardViewport(BoardDisplay* display, float source_width, float source_height);
// Word `index` (0-17) of the renderer's frame-parameter block, restored from its defaults after
// each board draw.
void SetFrameParameterWord(uint32_t index, uint32_t value);
// Binds the tile textures and renders the back and front tile layers into their targets.
void RenderTileLayers();

// --- what the board's frame hand-over calls ---
// Keeps the board's texture RAM (two planes of 1 MB, column by column) for the texture
// decoding; an empty view is ignored.
void SetDisplayListAuxPointer(rex::ByteView texture_ram);
// One frame's display list. `descriptor` is the board's 64-byte descriptor of big-endian words:
// the list size in bytes (only AND 0x7FFFC counts; 0x20000 and above, 0xFFFFFFFF included, is no
// list), the list's first word as a board address (title::board::ResolveDisplayListAddress gives
// its bytes), an extra word, then the fourth and fifth words, which the processing writes. The
// colour block (8 KB) and parameter block (32 KB) are the board's; the flags say whether they
// changed since the last frame.
void ProcessDisplayListFrame(rex::MutableByteView descriptor, rex::ByteView colour_block,
                             rex::ByteView parameter_block, uint8_t colours_changed,
                             uint8_t parameters_changed);

// --- what the display passes call ---
// The arcade board's picture of the frame, and its front layer, through the render interface
// (each only while the board runs and is ready).
void DrawBoardFrame();
void DrawBoardForeground();
// Copies the camera's screen projection (low byte of which 0) or its aspect screen projection
// (any other low byte) into destination, 16 floats in the layout LoadMatrix takes; without a
// camera the zero matrix. Both map display pixels (z = 0) onto the screen, y down. Returns
// destination.
float* CopyCameraMatrix(float* destination, uint32_t which);
// output = rows 0-2 of m applied to (x, y, z, 1), m in element 4 x row + column; input and
// output may be the same three floats.
void TransformVector3(const float* m, const float* input, float* output);

}  // namespace title::display
