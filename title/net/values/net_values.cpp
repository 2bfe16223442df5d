/*
 * Keeps a pointer to the title's network values, with a default-made record in place of null, so
 * readers can take a reference without a test.
 */
#include "title/net/net_values.h"

namespace title::net {
namespace {

const NetTitleValues kEmpty{};
const NetTitleValues* g_values = &kEmpty;

}  // namespace

void SetNetTitleValues(const NetTitleValues* values) { g_values = values != nullptr ? values : &kEmpty; }

const NetTitleValues& CurrentNetTitleValues() { return *g_values; }

}  // namespace title::net
