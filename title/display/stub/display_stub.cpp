// Recording stand-in: each call is recorded in the stub journal; polls and queries answer
// from the scripted results (default: done / nothing). The real module replaces this file.

#include <fmt/format.h>

#include "title/display/display.h"
#include "title/stubs/stub_journal.h"

#define ZQR_STUB(name) \
  void name() { ::title::stubs::RecordCall(#name); }

namespace title::display {
void UpdateTileTextures(uint8_t patterns_changed, uint8_t tables_changed, const title::board::DisplaySnapshot&) {
  stubs::RecordCall(fmt::format("UpdateTileTextures {} {}", patterns_changed, tables_changed));
}
ZQR_STUB(RenderTileLayers)

}  // namespace title::display
