/*
 * Keeps the tables of calls that higher areas install for the board and hands them out to board
 * code. Each of the four areas has one pointer, set by its setter and read by its getter, which
 * falls back to an empty table while nothing is installed. Board code can therefore take a
 * reference at any time and pass an entry to CallUpper, which also copes with a missing one. The
 * slot lists serve the separate check that reports entries left unfilled.
 */
#include "title/board/upper/upper_services.h"

#include "title/base/upper_table.h"

namespace title::board {
namespace {

// Shared fallbacks with no entry set, so the getters can return a reference without a null case
// for their callers.
constinit const BoardDisplayServices kNoDisplayServices{};
constinit const BoardFrontendServices kNoFrontendServices{};
constinit const BoardNetServices kNoNetServices{};
constinit const BoardFlowServices kNoFlowServices{};

// Constant-initialised to null, so no later dynamic initialisation can overwrite a table that was
// installed early.
constinit const BoardDisplayServices* g_display = nullptr;
constinit const BoardFrontendServices* g_frontend = nullptr;
constinit const BoardNetServices* g_net = nullptr;
constinit const BoardFlowServices* g_flow = nullptr;

// Pairs entries with their names for AddUnfilledUpperSlots. An entry added to the struct needs a
// line here too, and the assertion below guards that at build time.
constexpr base::UpperSlot<BoardDisplayServices> kDisplaySlots[] = {
    ZQR_UPPER_SLOT(BoardDisplayServices, initDisplayLists),
    ZQR_UPPER_SLOT(BoardDisplayServices, tileBufferSize),
    ZQR_UPPER_SLOT(BoardDisplayServices, initTileRenderer),
    ZQR_UPPER_SLOT(BoardDisplayServices, updateTileTextures),
    ZQR_UPPER_SLOT(BoardDisplayServices, queueTileUpload),
    ZQR_UPPER_SLOT(BoardDisplayServices, beginBoardDraw),
    ZQR_UPPER_SLOT(BoardDisplayServices, setFrameParameterWord),
    ZQR_UPPER_SLOT(BoardDisplayServices, renderTileLayers),
    ZQR_UPPER_SLOT(BoardDisplayServices, endBoardDraw),
    ZQR_UPPER_SLOT(BoardDisplayServices, setListTextureRam),
    ZQR_UPPER_SLOT(BoardDisplayServices, processDisplayList)};
static_assert(base::NamesEverySlot<BoardDisplayServices>(kDisplaySlots));
constexpr base::UpperSlot<BoardFrontendServices> kFrontendSlots[] = {
    ZQR_UPPER_SLOT(BoardFrontendServices, setHubPendingSave),
    ZQR_UPPER_SLOT(BoardFrontendServices, topMenuCode6Decided),
    ZQR_UPPER_SLOT(BoardFrontendServices, topMenuCode7Decided),
    ZQR_UPPER_SLOT(BoardFrontendServices, createScreenNode),
    ZQR_UPPER_SLOT(BoardFrontendServices, releaseScreenNode),
    ZQR_UPPER_SLOT(BoardFrontendServices, setScreenNodeHidden)};
static_assert(base::NamesEverySlot<BoardFrontendServices>(kFrontendSlots));
constexpr base::UpperSlot<BoardNetServices> kNetSlots[] = {
    ZQR_UPPER_SLOT(BoardNetServices, runMatchFrameLogic),
    ZQR_UPPER_SLOT(BoardNetServices, matchInputsLive),
    ZQR_UPPER_SLOT(BoardNetServices, portInputsLive),
    ZQR_UPPER_SLOT(BoardNetServices, matchBrokenOff),
    ZQR_UPPER_SLOT(BoardNetServices, matchFrameRunning),
    ZQR_UPPER_SLOT(BoardNetServices, enableMatchInputs),
    ZQR_UPPER_SLOT(BoardNetServices, netGameRunning),
    ZQR_UPPER_SLOT(BoardNetServices, netGameFlagBit6),
    ZQR_UPPER_SLOT(BoardNetServices, sharedMatchValue),
    ZQR_UPPER_SLOT(BoardNetServices, resumeBoardSession),
    ZQR_UPPER_SLOT(BoardNetServices, syncBoardSession),
    ZQR_UPPER_SLOT(BoardNetServices, noticeOverlayIdle),
    ZQR_UPPER_SLOT(BoardNetServices, hideNotice)};
static_assert(base::NamesEverySlot<BoardNetServices>(kNetSlots));
constexpr base::UpperSlot<BoardFlowServices> kFlowSlots[] = {ZQR_UPPER_SLOT(BoardFlowServices, requestFlowMode)};
static_assert(base::NamesEverySlot<BoardFlowServices>(kFlowSlots));

}  // namespace

// The setters keep the pointer and copy nothing, so a table must stay alive while installed. A
// second call replaces the first, and null brings back the empty table.
void SetBoardDisplayServices(const BoardDisplayServices* services) { g_display = services; }
void SetBoardFrontendServices(const BoardFrontendServices* services) { g_frontend = services; }
void SetBoardNetServices(const BoardNetServices* services) { g_net = services; }
void SetBoardFlowServices(const BoardFlowServices* services) { g_flow = services; }

// Passes the raw pointers, not the getters' results, so an area that installed nothing arrives as
// null. Names are added to the caller's vector, which is not cleared here.
void AddUnfilledUpperSlots(std::vector<std::string>& unfilled) {
  base::AddUnfilledSlots("BoardDisplayServices", g_display, kDisplaySlots, unfilled);
  base::AddUnfilledSlots("BoardFrontendServices", g_frontend, kFrontendSlots, unfilled);
  base::AddUnfilledSlots("BoardNetServices", g_net, kNetSlots, unfilled);
  base::AddUnfilledSlots("BoardFlowServices", g_flow, kFlowSlots, unfilled);
}

// The pointer is read on each call, so a reference kept across a later install still means the old
// table. An installed table may have null entries as well, so calls belong in CallUpper; there a
// missing entry returning an integer gives 0, which the caller can't tell from a real 0.
const BoardDisplayServices& DisplayServices() { return g_display ? *g_display : kNoDisplayServices; }
const BoardFrontendServices& FrontendServices() { return g_frontend ? *g_frontend : kNoFrontendServices; }
const BoardNetServices& NetServices() { return g_net ? *g_net : kNoNetServices; }
const BoardFlowServices& FlowServices() { return g_flow ? *g_flow : kNoFlowServices; }

}  // namespace title::board
