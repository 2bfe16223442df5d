/*
 * Holds one pointer to the title's values in use, never null: it starts at, and null returns it
 * to, the all-zero set.
 */
#include "title/frontend/overlay/overlay_values.h"

namespace title::frontend {
namespace {

constexpr OverlayTitleValues kEmpty{};
const OverlayTitleValues* g_values = &kEmpty;

}  // namespace

void SetOverlayTitleValues(const OverlayTitleValues* values) { g_values = values != nullptr ? values : &kEmpty; }

const OverlayTitleValues& CurrentOverlayTitleValues() { return *g_values; }

}  // namespace title::frontend
