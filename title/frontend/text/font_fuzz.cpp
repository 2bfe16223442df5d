// Fuzz target of the font file's parser: any bytes as a font file over fresh faces, then the
// lookups over whatever the faces hold.
#include <cstddef>
#include <cstdint>

#include "title/frontend/text/font.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  title::frontend::FontSystem fonts;
  title::frontend::ConstructFontState(fonts);
  (void)title::frontend::ApplyFontFile(fonts, rex::ByteView(data, size));
  uint32_t sum = 0;
  for (const auto& face : fonts.faces)
    for (uint32_t code : {0u, 0x41u, 0xE01Cu, 0xE033u, 0xFFFFu})
      sum += title::frontend::GetGlyphCell(face, static_cast<uint16_t>(code)).advance;
  return sum == 0xFFFFFFFFu ? 1 : 0;
}
