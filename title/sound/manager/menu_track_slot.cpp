// The menu track slot. In a file of its own, so that the sound commands reach it through
// MenuTrackSlot() as every other reader does.
#include "title/sound/sound.h"
#include "title/sound/sound_constants.h"

namespace title::sound {
namespace {
constinit int32_t g_menu_track_slot = kStartingMenuTrackSlot;
}  // namespace

int32_t& MenuTrackSlot() { return g_menu_track_slot; }

}  // namespace title::sound
