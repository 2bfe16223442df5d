#include "title/board/upper/upper_services.h"

namespace title::board {
namespace {

constinit const BoardDisplayServices kNoDisplayServices{};
constinit const BoardFrontendServices kNoFrontendServices{};
constinit const BoardNetServices kNoNetServices{};
constinit const BoardFlowServices kNoFlowServices{};

constinit const BoardDisplayServices* g_display = nullptr;
constinit const BoardFrontendServices* g_frontend = nullptr;
constinit const BoardNetServices* g_net = nullptr;
constinit const BoardFlowServices* g_flow = nullptr;

}  // namespace

void SetBoardDisplayServices(const BoardDisplayServices* services) { g_display = services; }
void SetBoardFrontendServices(const BoardFrontendServices* services) { g_frontend = services; }
void SetBoardNetServices(const BoardNetServices* services) { g_net = services; }
void SetBoardFlowServices(const BoardFlowServices* services) { g_flow = services; }

const BoardDisplayServices& DisplayServices() { return g_display ? *g_display : kNoDisplayServices; }
const BoardFrontendServices& FrontendServices() { return g_frontend ? *g_frontend : kNoFrontendServices; }
const BoardNetServices& NetServices() { return g_net ? *g_net : kNoNetServices; }
const BoardFlowServices& FlowServices() { return g_flow ? *g_flow : kNoFlowServices; }

}  // namespace title::board
