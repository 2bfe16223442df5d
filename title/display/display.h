// Public header of display-list processing and the emulated display renderer: what the rest of the title calls. The
// names not built yet are defined by the recording stand-in in title/display/stub/; a module that
// lands defines its names instead, and no caller changes.
#pragma once

#include <cstdint>

#include "title/board/board.h"

namespace title::core {
struct SharedRefBlock;
}

namespace title::display {

void ResetDisplayListJob();
// Non-zero while the job runs, 0 when done.
uint32_t PollDisplayListJob();
void CreateBoardDisplay();
void ReleaseBoardDisplay();
void CreateCamera();
void DestroyCamera();
void ResetLightViewState();
void ClearBoardDisplayBatches();
void UpdateCameraIfDirty();

// --- what the board's display state calls ---
// Boot set-up of the display-list processing: its work area and shading-ramp texture.
void InitDisplayListSystem();
// The size in bytes of the tile renderer's buffer, which the board allocates.
uint32_t GetTileBufferSize();
// Sets up the tile renderer over the buffer (a title address) of that size.
void InitTileRenderer(uint32_t buffer, uint32_t size);
// Rebuilds the tile textures from the snapshot; the pattern textures only when the first flag
// is non-zero.
void UpdateTileTextures(uint8_t patterns_changed, uint8_t tables_changed, const title::board::DisplaySnapshot& snapshot);
// Moves the snapshot's register-set ring: writeIndex to the other set, which starts as a copy of
// the set it leaves; then readIndex moves too when two sets wait, else setCount grows by one.
void QueueTileUpload(title::board::DisplaySnapshot& snapshot);

// --- what the board's draw calls ---
// The board display object (the renderer's) and a counted reference to it.
class BoardDisplay;
struct BoardDisplayRef {
  BoardDisplay* display = nullptr;
  core::SharedRefBlock* block = nullptr;
};
// Copies the board display reference and takes a use of its block (none: both null).
void GetSharedDisplayRef(BoardDisplayRef* destination);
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
// Copies the camera's first matrix (which 0) or its second (any other value) into destination,
// 16 floats; without a camera the zero matrix. Returns destination.
float* CopyCameraMatrix(float* destination, uint32_t which);

}  // namespace title::display
