/*
 * Forwards calls from the screens to functions held in one installed table, so this code needs no
 * direct link to the flow or network game. Each forwarder tests the table and then its own slot,
 * so a partly filled table works: an empty slot answers 0 or false, or does nothing. The last
 * function works the other way round, handing this area's own services to the board, sound,
 * overlay and live code.
 */
#include "title/frontend/menus/upper_services.h"

#include "title/base/upper_table.h"
#include "title/frontend/frontend.h"
#include "title/frontend/menus/menus.h"
#include "title/frontend/overlay/overlay.h"
#include "title/frontend/widgets/widgets.h"
#include "title/live/live.h"

namespace title::frontend {

namespace {
// Only the pointer is kept, so the table must outlive its use here; setting null returns every
// forwarder to its default answer.
constinit const FrontendUpperServices* g_upper = nullptr;
constexpr base::UpperSlot<FrontendUpperServices> kUpperSlots[] = {
    ZQR_UPPER_SLOT(FrontendUpperServices, currentFlowMode),
    ZQR_UPPER_SLOT(FrontendUpperServices, requestFlowMode),
    ZQR_UPPER_SLOT(FrontendUpperServices, requestFlowStep),
    ZQR_UPPER_SLOT(FrontendUpperServices, isStatsTrackedOnlineMatch),
    ZQR_UPPER_SLOT(FrontendUpperServices, isNetGameListed),
    ZQR_UPPER_SLOT(FrontendUpperServices, isNetGameModeSet),
    ZQR_UPPER_SLOT(FrontendUpperServices, isNetGameRunning),
    ZQR_UPPER_SLOT(FrontendUpperServices, qualityPercent),
    ZQR_UPPER_SLOT(FrontendUpperServices, showNoticeKind2)};
// A slot added to the struct needs a row above, or the build stops here; AddUnfilledUpperSlots
// reports from these rows.
static_assert(base::NamesEverySlot<FrontendUpperServices>(kUpperSlots));
}  // namespace

void SetFrontendUpperServices(const FrontendUpperServices* services) { g_upper = services; }

void AddUnfilledUpperSlots(std::vector<std::string>& unfilled) {
  base::AddUnfilledSlots("FrontendUpperServices", g_upper, kUpperSlots, unfilled);
}

int32_t CurrentFlowMode() {
  return g_upper != nullptr && g_upper->currentFlowMode != nullptr ? g_upper->currentFlowMode() : 0;
}

void RequestFlowMode(int32_t mode) {
  if (g_upper != nullptr && g_upper->requestFlowMode != nullptr) g_upper->requestFlowMode(mode);
}

void RequestFlowStep(int32_t step) {
  if (g_upper != nullptr && g_upper->requestFlowStep != nullptr) g_upper->requestFlowStep(step);
}

bool IsStatsTrackedOnlineMatch() {
  // The chain stops at the first null, so a missing table or slot reads as false.
  return g_upper != nullptr && g_upper->isStatsTrackedOnlineMatch != nullptr && g_upper->isStatsTrackedOnlineMatch();
}

uint8_t IsNetGameListed() {
  return g_upper != nullptr && g_upper->isNetGameListed != nullptr ? g_upper->isNetGameListed() : 0;
}

uint8_t IsNetGameModeSet() {
  return g_upper != nullptr && g_upper->isNetGameModeSet != nullptr ? g_upper->isNetGameModeSet() : 0;
}

uint32_t IsNetGameRunning() {
  return g_upper != nullptr && g_upper->isNetGameRunning != nullptr ? g_upper->isNetGameRunning() : 0;
}

uint8_t QualityPercent(const uint8_t* stats) {
  return g_upper != nullptr && g_upper->qualityPercent != nullptr ? g_upper->qualityPercent(stats) : 0;
}

void ShowNoticeKind2() {
  if (g_upper != nullptr && g_upper->showNoticeKind2 != nullptr) g_upper->showNoticeKind2();
}

void InstallFrontendUpperCalls() {
  InstallBoardFrontendServices();
  InstallSoundServices();
  InstallOverlayPassServices();
  // The widgets' services are the base, and the two menu checks are filled in before the single
  // install call, so live receives one complete set.
  live::LiveUpperServices live = LiveWidgetServices();
  live.onlineMenuAlive = IsOnlineMenuAlive;
  live.hubDialogIdle = IsHubDialogIdle;
  live::InstallLiveUpperServices(live);
}

}  // namespace title::frontend
