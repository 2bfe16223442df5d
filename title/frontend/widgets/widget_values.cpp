/*
 * Keeps one pointer to the caller's value set, uncopied, with an all-zero set standing in so it is
 * never null.
 */
#include "title/frontend/widgets/widget_values.h"

namespace title::frontend {
namespace {

constexpr WidgetTitleValues kEmpty{};
const WidgetTitleValues* g_values = &kEmpty;

}  // namespace

void SetWidgetTitleValues(const WidgetTitleValues* values) { g_values = values != nullptr ? values : &kEmpty; }

const WidgetTitleValues& CurrentWidgetTitleValues() { return *g_values; }

}  // namespace title::frontend
