// The game start's check of the tables of calls up the ladder: a slot no area filled would
// answer "nothing" for the whole run, so the start ends on one instead.
#include "rex/app/app.h"
#include "rex/base/log.h"
#include "title/board/board.h"
#include "title/core/app/app.h"
#include "title/base/tasks.h"
#include "title/core/flow/flow.h"
#include "title/files/files.h"
#include "title/memory/memory.h"
#include "title/frontend/frontend.h"
#include "title/live/live.h"
#include "title/net/net.h"
#include "title/render/render.h"
#include "title/sound/sound.h"

namespace title::core {

namespace {
// The areas that keep tables of calls up, lowest first; an area with several tables names them
// all under its line.
constexpr UpperTableCheck kUpperTables[] = {
    {"MemoryUpperCalls", memory::AddUnfilledMemoryUpperSlots},
    {"LiveFileServices, ResourceTextureServices", files::AddUnfilledUpperSlots},
    {"LiveUpperServices", live::AddUnfilledUpperSlots},
    {"BoardPictureServices, OverlayPassServices", render::AddUnfilledUpperSlots},
    {"SoundUpperServices", sound::AddUnfilledUpperSlots},
    {"BoardDisplayServices, BoardFrontendServices, BoardNetServices, BoardFlowServices", board::AddUnfilledUpperSlots},
    {"FrontendUpperServices", frontend::AddUnfilledUpperSlots},
    {"NetUpperServices", net::AddUnfilledUpperSlots},
    {"FlowUpperServices", AddUnfilledUpperSlots},
};
}  // namespace

std::span<const UpperTableCheck> UpperTableChecks() { return kUpperTables; }

std::vector<std::string> UnfilledUpperSlots() {
  std::vector<std::string> unfilled;
  for (const UpperTableCheck& check : UpperTableChecks()) check.addUnfilled(unfilled);
  return unfilled;
}

bool CheckUpperTables() {
  const std::vector<std::string> unfilled = UnfilledUpperSlots();
  for (const std::string& slot : unfilled)
    rex::log::Error(rex::log::kTitle, "the title cannot start: no area fills the call up {}", slot);
  if (unfilled.empty()) return true;
  base::RequestExit();
  // The run ends through the title's own quit path; the process still reports the failure.
  if (rex::app::TitleApp* app = rex::app::CurrentTitleApp()) app->FailRun(1);
  return false;
}

}  // namespace title::core
