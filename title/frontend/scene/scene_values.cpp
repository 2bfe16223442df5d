/*
 * Publishes one shared set of values by pointer, not copy, so later changes to the installed set
 * show through.
 */
#include "title/frontend/scene/scene_values.h"

namespace title::frontend {
namespace {

constexpr SceneTitleValues kEmpty{};
// Never null, because the getter dereferences it unchecked.
const SceneTitleValues* g_values = &kEmpty;

}  // namespace

void SetSceneTitleValues(const SceneTitleValues* values) { g_values = values != nullptr ? values : &kEmpty; }

const SceneTitleValues& CurrentSceneTitleValues() { return *g_values; }

}  // namespace title::frontend
