/*
 * Keeps one pointer to the values in use; it is never null, so readers need no check.
 */
#include "title/live/live_values.h"

namespace title::live {
namespace {

const LiveTitleValues kEmpty{};
const LiveTitleValues* g_values = &kEmpty;

}  // namespace

void SetLiveTitleValues(const LiveTitleValues* values) { g_values = values != nullptr ? values : &kEmpty; }

const LiveTitleValues& CurrentLiveTitleValues() { return *g_values; }

}  // namespace title::live
