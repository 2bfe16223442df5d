// Stand-in for the Live layer: keeps the two system-UI words and answers the visibility query.
#include <atomic>

#include "title/live/live.h"

namespace title::live {
namespace {
std::atomic<uint32_t> g_system_ui{0};
std::atomic<uint32_t> g_sign_in_request{0};
}  // namespace

uint32_t IsSystemUiVisible() { return (g_system_ui.load() != 0 || g_sign_in_request.load() != 0) ? 1 : 0; }

void SetSystemUiWords(uint32_t system_ui, uint32_t sign_in_request) {
  g_system_ui.store(system_ui);
  g_sign_in_request.store(sign_in_request);
}

}  // namespace title::live
