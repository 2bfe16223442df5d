// Builder of font files ("FMH3", little-endian) for tests: blocks for any face id with their
// flags, scale, columns and glyph records, duplicate blocks, a wrong magic, and the offsets of
// every structure boundary so a test can cut the file at each. Archive() packs the file as the
// member of the font archive the title reads.
#pragma once

#include <cstdint>
#include <vector>

namespace test::frontend {

struct FontGlyphSpec {
  uint16_t code = 0;
  uint8_t narrow = 0;
  uint8_t column = 0;
  uint8_t row = 0;
  uint8_t leftOffset = 0;
  uint8_t advance = 0;
};

struct FontBlockSpec {
  uint32_t faceId = 1;
  uint8_t flags = 0;  // bit 1: proportional metrics
  uint8_t scaleNumerator = 1;
  uint8_t scaleDenominator = 1;
  uint32_t columns = 16;
  std::vector<FontGlyphSpec> glyphs = {};
};

class FontFileBuilder {
 public:
  FontFileBuilder& Add(FontBlockSpec block) {
    blocks_.push_back(std::move(block));
    return *this;
  }
  FontFileBuilder& BadMagic() {
    bad_magic_ = true;
    return *this;
  }
  std::vector<uint8_t> Build();
  // After Build: the offsets at which a structure starts or ends (header, table, each block
  // header, each record array), ascending, without 0 and the file size.
  const std::vector<uint32_t>& boundaries() const { return boundaries_; }
  // The built file as the member of the font archive ("data/font00.farc" in the title folder).
  std::vector<uint8_t> Archive();

 private:
  std::vector<FontBlockSpec> blocks_;
  bool bad_magic_ = false;
  std::vector<uint32_t> boundaries_;
};

}  // namespace test::frontend
