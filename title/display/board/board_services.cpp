// What the display area gives the board (title::board::BoardDisplayServices): the tile renderer,
// the board's draw over the published board display, and the display-list processing.
#include "title/memory/memory.h"
#include "title/display/display.h"

namespace title::display {
namespace {

// The use of the board display that the board's draw holds from its begin to its end.
constinit BoardDisplayRef g_draw_ref{};

void BeginBoardDraw(float source_width, float source_height) {
  GetSharedDisplayRef(&g_draw_ref);
  SetBoardViewport(g_draw_ref.display, source_width, source_height);
}

void EndBoardDraw() {
  memory::SharedRefBlock* block = g_draw_ref.block;
  g_draw_ref = BoardDisplayRef{};
  if (block != nullptr) memory::ReleaseSharedRef(block);
}

constinit const board::BoardDisplayServices kBoardServices{
    .initDisplayLists = InitDisplayListSystem,
    .tileBufferSize = GetTileBufferSize,
    .initTileRenderer = InitTileRenderer,
    .updateTileTextures = UpdateTileTextures,
    .queueTileUpload = QueueTileUpload,
    .beginBoardDraw = BeginBoardDraw,
    .setFrameParameterWord = SetFrameParameterWord,
    .renderTileLayers = RenderTileLayers,
    .endBoardDraw = EndBoardDraw,
    .setListTextureRam = SetDisplayListAuxPointer,
    .processDisplayList = ProcessDisplayListFrame};

}  // namespace

void InstallBoardDisplayServices() { board::SetBoardDisplayServices(&kBoardServices); }

}  // namespace title::display
