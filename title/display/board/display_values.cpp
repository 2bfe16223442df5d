/*
 * Keeps the pointer through which display code reads its title values; null selects the
 * value-initialised set, so readers always get a reference.
 */
#include "title/display/display_values.h"

namespace title::display {
namespace {

constexpr DisplayTitleValues kEmpty{};
const DisplayTitleValues* g_values = &kEmpty;

}  // namespace

void SetDisplayTitleValues(const DisplayTitleValues* values) { g_values = values != nullptr ? values : &kEmpty; }

const DisplayTitleValues& CurrentDisplayTitleValues() { return *g_values; }

}  // namespace title::display
