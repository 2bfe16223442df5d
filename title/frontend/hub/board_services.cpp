// What the front end gives the board (title::board::BoardFrontendServices): the hub's
// pending-save flag, the top menu's decisions and the scene object of the board's screen.
#include "title/board/board.h"
#include "title/frontend/frontend.h"

namespace title::frontend {
namespace {

SceneObjectHandle CreateScreenNode(uint32_t item_id, uint32_t track_id, uint32_t start_marker, uint32_t end_marker,
                                   uint32_t flags, int32_t draw_slot, int32_t draw_layer) {
  SceneObjectDesc desc;
  InitSceneObjectDescC(&desc, item_id, track_id, start_marker, end_marker, flags, draw_slot);
  desc.drawLayer = draw_layer;
  return CreateSceneObject(&desc);
}

constinit const board::BoardFrontendServices kBoardServices{.setHubPendingSave = SetHubByte,
                                                             .topMenuCode6Decided = IsTopMenuCode6Decided,
                                                             .topMenuCode7Decided = IsTopMenuCode7Decided,
                                                             .createScreenNode = CreateScreenNode,
                                                             .releaseScreenNode = ReleaseSceneObject,
                                                             .setScreenNodeHidden = SetSceneObjectHidden};

}  // namespace

void InstallBoardFrontendServices() { board::SetBoardFrontendServices(&kBoardServices); }

}  // namespace title::frontend
