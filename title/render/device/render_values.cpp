// The render layer's title values: the record installed last, or an empty one.
#include "title/render/render_values.h"

namespace title::render {
namespace {

constinit const RenderTitleValues* g_values = nullptr;

}  // namespace

void SetRenderTitleValues(const RenderTitleValues* values) { g_values = values; }

const RenderTitleValues& CurrentRenderTitleValues() {
  static const RenderTitleValues none;
  return g_values ? *g_values : none;
}

}  // namespace title::render
