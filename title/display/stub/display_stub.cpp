// Recording stand-in: each call is recorded in the stub journal; polls and queries answer
// from the scripted results (default: done / nothing). The real module replaces this file.

#include <fmt/format.h>

#include "title/display/display.h"
#include "title/stubs/stub_journal.h"

#define ZQR_STUB(name) \
  void name() { ::title::stubs::RecordCall(#name); }

namespace title::display {
uint32_t GetTileBufferSize() {
  stubs::RecordCall("GetTileBufferSize");
  return stubs::ResultOf("GetTileBufferSize", 0x40000);
}
void InitTileRenderer(uint32_t buffer, uint32_t size) {
  stubs::RecordCall(fmt::format("InitTileRenderer {} {}", buffer != 0 ? "buffer" : "none", size));
}
void UpdateTileTextures(uint8_t patterns_changed, uint8_t tables_changed, const title::board::DisplaySnapshot&) {
  stubs::RecordCall(fmt::format("UpdateTileTextures {} {}", patterns_changed, tables_changed));
}
// The ring rule itself, so the board's snapshot can be tested before the renderer exists.
void QueueTileUpload(title::board::DisplaySnapshot& snapshot) {
  stubs::RecordCall("QueueTileUpload");
  const uint32_t old_index = snapshot.WriteIndex();
  const uint32_t new_index = old_index + 1 >= 2 ? 0 : old_index + 1;
  snapshot.SetWriteIndex(static_cast<uint8_t>(new_index));
  for (uint32_t r = 0; r < 8; ++r) snapshot.SetLayerRegister(new_index, r, snapshot.LayerRegister(old_index, r));
  if (snapshot.SetCount() >= 2) {
    const uint32_t read = snapshot.ReadIndex() + 1u >= 2 ? 0 : snapshot.ReadIndex() + 1u;
    snapshot.SetReadIndex(static_cast<uint8_t>(read));
  } else {
    snapshot.SetSetCount(static_cast<uint16_t>(snapshot.SetCount() + 1));
  }
}
ZQR_STUB(RenderTileLayers)

}  // namespace title::display
