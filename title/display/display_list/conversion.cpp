// Polygon batch conversion: a decoded object or strip group becomes converted vertices and draw
// records for the board display. Single precision throughout; sums of products are fused in the
// orders written out below.
#include <algorithm>
#include <cmath>

#include "title/base/fused_path.h"
#include "title/base/matrix.h"
#include "title/display/display.h"
#include "title/display/display_list/display_list.h"

namespace title::display {

namespace {

constexpr uint16_t kFlagTextured = 0x0800;
constexpr uint16_t kFlagHalfTransparent = 0x1000;

float Select(float x, float p, float q) { return x >= 0.0f ? p : q; }

}  // namespace

void WritePolygonVertices(ConvertedVertex* out, const PolygonDrawRecord& record, const Vec3* const corners[4],
                          const TexCoord* pairs, uint32_t colour, float depth) {
  const float colour_index = static_cast<float>(record.shading_word >> 6);
  for (int k = 0; k < 4; ++k) {
    ConvertedVertex& v = out[k];
    v.x = corners[k]->x;
    v.y = corners[k]->y;
    v.z = corners[k]->z;
    v.colour = colour;
    if (record.texture != nullptr && pairs != nullptr) {
      v.u = pairs[k].u;
      v.v = pairs[k].v;
    }
    v.depth = depth;
    v.colour_index = colour_index;
  }
}

namespace fused_library {
#include "title/display/display_list/conversion_fused.inc"
}  // namespace fused_library

ZQR_FMA3_BEGIN
namespace fused_fma3 {
#include "title/display/display_list/conversion_fused.inc"
}  // namespace fused_fma3
ZQR_FMA3_END

void ConvertPolygonBatch(DisplayListWorkBuffer& work, const PreparedGeometry& g, const InterpreterContext& context,
                         uint32_t polygon_mode, uint32_t limit, uint32_t source) {
  ZQR_FUSED_CALL(ConvertPolygonBatch(work, g, context, polygon_mode, limit, source));
}

}  // namespace title::display
