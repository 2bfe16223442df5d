/*
 * Keeps a pointer to the installed value set, swapping null for an all-zero set, so a read always
 * finds one.
 */
#include "title/frontend/menus/screen_values.h"

namespace title::frontend {
namespace {

constexpr ScreenTitleValues kEmpty{};
const ScreenTitleValues* g_values = &kEmpty;

}  // namespace

void SetScreenTitleValues(const ScreenTitleValues* values) { g_values = values != nullptr ? values : &kEmpty; }

const ScreenTitleValues& CurrentScreenTitleValues() { return *g_values; }

}  // namespace title::frontend
